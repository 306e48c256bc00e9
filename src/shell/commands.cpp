// The command bodies all live in their areas; see commands.hpp for where each one is.
