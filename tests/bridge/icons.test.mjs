// Checks the icon set: every name draws its own stroke-only picture, and look-up never leaks the name.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import vm from "node:vm";

const ICONS_JS = new URL("../../src/renderer/icons.js", import.meta.url);

function load_page() {
  const page = vm.createContext({});
  page.window = page;
  vm.runInContext(fs.readFileSync(ICONS_JS, "utf8"), page, { filename: "icons.js" });
  return page;
}

const NAMES = [
  "archive", "file", "download", "arrow", "briefcase", "bolt", "book", "bulb", "calendar", "camera",
  "car", "cafe", "clock", "code", "copy", "chevron-down", "chevron-right", "eye", "eye-off", "flag",
  "folder", "globe", "food", "fitness", "game", "heart", "home", "image", "inbox", "health",
  "key", "language", "list", "lock", "mail", "map", "checklist", "more", "share", "moon",
  "money", "movie", "music", "plus", "check", "pen", "pin", "art", "search", "settings",
  "spark", "stack", "star", "shopping", "study", "sun", "tag", "target", "tools", "trash",
  "travel", "user", "wallet", "x",
];

const UI_WRAPPER = /^<svg class="ui-icon" viewBox="0 0 24 24" aria-hidden="true">(.*)<\/svg>$/s;
const GOOGLE_WRAPPER = /^<svg class="google-icon" viewBox="0 0 24 24" aria-hidden="true">(.*)<\/svg>$/s;
const GEOMETRY = { path: ["d"], circle: ["cx", "cy", "r"], rect: ["x", "y", "width", "height", "rx"] };

// Splits a drawing into its elements and insists each is a self-closed path, circle or rect
// carrying only geometry, so the style sheet alone decides stroke and fill.
function shapes_of(drawing) {
  const element = /<(path|circle|rect)((?: [a-z]+="[^"<>]*")+)\/>/y;
  const shapes = [];
  while (element.lastIndex < drawing.length) {
    const start = element.lastIndex;
    const match = element.exec(drawing);
    assert.ok(match, `not a plain shape element at ${start}: ${drawing.slice(start, start + 40)}`);
    const attributes = [...match[2].matchAll(/ ([a-z]+)="([^"]*)"/g)].map((found) => found[1]);
    assert.deepEqual(attributes, GEOMETRY[match[1]], `attributes of <${match[1]}>`);
    shapes.push(match[1]);
  }
  assert.ok(shapes.length > 0, "empty drawing");
  return shapes;
}

function drawing_of(markup, wrapper = UI_WRAPPER) {
  const match = wrapper.exec(markup);
  assert.ok(match, `unexpected wrapper: ${markup.slice(0, 80)}`);
  return match[1];
}

test("every name of the set has a well-formed drawing of its own", () => {
  const page = load_page();
  const seen = new Map();
  for (const name of NAMES) {
    const drawing = drawing_of(page.icon(name));
    shapes_of(drawing);
    assert.ok(!seen.has(drawing), `"${name}" draws the same as "${seen.get(drawing)}"`);
    seen.set(drawing, name);
  }
});

test("names outside the set give the spark drawing in the same wrapper", () => {
  const page = load_page();
  const spark = page.icon("spark");
  const outsiders = [
    "nope", "", "Spark", " folder", "__proto__", "constructor", "toString", "hasOwnProperty",
    "valueOf", "<img src=x onerror=alert(1)>", undefined, null, 42, true, ["folder"],
    { toString: () => "folder" },
  ];
  for (const name of outsiders) {
    assert.equal(page.icon(name), spark, `icon(${String(name)})`);
  }
  assert.equal(page.icon(), spark);
});

test("the Google mark is four filled shapes without paint of their own", () => {
  const page = load_page();
  const shapes = shapes_of(drawing_of(page.googleIcon(), GOOGLE_WRAPPER));
  assert.deepEqual(shapes, ["path", "path", "path", "path"]);
});
