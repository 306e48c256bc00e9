// Shared front-end configuration: app version, category colours, text colours and category icons.
// The build writes its own version (CMake's project version) in place of the mark.
window.KORVANEL_CONFIG = {
  appVersion: "@PROJECT_VERSION@",
  categoryAccents: [
    "#d6b164", "#f08a4b", "#d84e5f", "#be5bc8", "#7a63d8",
    "#4d78e8", "#3498d8", "#26a9a1", "#82b741", "#c9b43a",
    "#8d949d", "#5e6b78", "#8a6a4f", "#c06c53", "#4f8f9e",
    "#a57945", "#6478a8", "#3f9b8d", "#b95072", "#7f8f3a",
  ],
  // The id is what note bodies store for a coloured span; the label names the colour's button.
  textFormatColors: [
    { id: "blue", label: "Синий", value: "#8fb7ff" },
    { id: "red", label: "Красный", value: "#f09a9a" },
    { id: "green", label: "Зеленый", value: "#9fca8f" },
    { id: "yellow", label: "Желтый", value: "#e5bf67" },
  ],
  // The order is the order of the category editor's choices; every name is a drawing of icons.js.
  iconPack: [
    "folder", "bulb", "briefcase", "heart", "clock", "book", "code", "target", "wallet", "home",
    "pin", "calendar", "flag", "pen", "bolt", "tag", "globe", "spark", "shopping", "food",
    "health", "fitness", "study", "music", "art", "travel", "car", "game", "movie", "camera",
    "tools", "key", "lock", "map", "cafe", "money", "list", "language",
  ],
};
