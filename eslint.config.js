// The front end's import graph stays a tree of concerns: no module may import, by any path, a module that imports
// it back. Such a tie is what makes a module load only in one import order (and not alone in a test).
const importPlugin = require('eslint-plugin-import');

module.exports = [
  {
    files: ['src/renderer/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    plugins: { import: importPlugin },
    settings: { 'import/resolver': { node: { extensions: ['.js'] } } },
    rules: { 'import/no-cycle': ['error', { maxDepth: Infinity, ignoreExternal: true }] },
  },
  {
    // Classic scripts the page loads before the bundles.
    files: ['src/renderer/desktop-config.js', 'src/renderer/icons.js'],
    languageOptions: { sourceType: 'script' },
  },
];
