// Checks the front-end configuration object as the page sees it, values and key order alike.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { desktopConfigText } from "../../tools/bundle.mjs";
import { VERSION } from "./harness.mjs";

const REPO = fileURLToPath(new URL("../..", import.meta.url));

// The configuration script as the build serves it, with the project's version written in.
function load_page(...scripts) {
  const page = vm.createContext({});
  page.window = page;
  for (const script of scripts) {
    const text = script === "desktop-config.js"
      ? desktopConfigText(REPO, VERSION)
      : fs.readFileSync(new URL(`../../src/renderer/${script}`, import.meta.url), "utf8");
    vm.runInContext(text, page, { filename: script });
  }
  return page;
}

const EXPECTED = {
  appVersion: VERSION,
  categoryAccents: [
    "#d6b164", "#f08a4b", "#d84e5f", "#be5bc8", "#7a63d8", "#4d78e8", "#3498d8", "#26a9a1",
    "#82b741", "#c9b43a", "#8d949d", "#5e6b78", "#8a6a4f", "#c06c53", "#4f8f9e", "#a57945",
    "#6478a8", "#3f9b8d", "#b95072", "#7f8f3a",
  ],
  textFormatColors: [
    { id: "blue", label: "Синий", value: "#8fb7ff" },
    { id: "red", label: "Красный", value: "#f09a9a" },
    { id: "green", label: "Зеленый", value: "#9fca8f" },
    { id: "yellow", label: "Желтый", value: "#e5bf67" },
  ],
  iconPack: [
    "folder", "bulb", "briefcase", "heart", "clock", "book", "code", "target", "wallet", "home",
    "pin", "calendar", "flag", "pen", "bolt", "tag", "globe", "spark", "shopping", "food",
    "health", "fitness", "study", "music", "art", "travel", "car", "game", "movie", "camera",
    "tools", "key", "lock", "map", "cafe", "money", "list", "language",
  ],
};

test("the configuration object holds the expected values in the expected key order", () => {
  const config = load_page("desktop-config.js").window.KORVANEL_CONFIG;
  // A JSON round trip brings the object into this realm and keeps its key order.
  const copy = JSON.parse(JSON.stringify(config));
  assert.deepEqual(copy, EXPECTED);
  assert.deepEqual(Object.keys(copy), ["appVersion", "categoryAccents", "textFormatColors", "iconPack"]);
  for (const colour of copy.textFormatColors) {
    assert.deepEqual(Object.keys(colour), ["id", "label", "value"]);
  }
});

test("every icon a category may take is drawn by the icon set", () => {
  const page = load_page("desktop-config.js", "icons.js");
  const spark = page.icon("spark");
  for (const name of page.KORVANEL_CONFIG.iconPack) {
    if (name !== "spark") assert.notEqual(page.icon(name), spark, `"${name}" falls back to spark`);
  }
});
