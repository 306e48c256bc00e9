// Line icons and the Google mark of the workspace, returned as SVG markup for its templates.
(function () {
  "use strict";

  // The drawings carry geometry only: the "ui-icon" rule strokes them and a few places fill them.
  const path = (d) => `<path d="${d}"/>`;
  const circle = (cx, cy, r) => `<circle cx="${cx}" cy="${cy}" r="${r}"/>`;
  const rect = (x, y, width, height, rx) =>
    `<rect x="${x}" y="${y}" width="${width}" height="${height}" rx="${rx}"/>`;

  const HEART = "M12 20.2C8.6 17.9 3 14.1 3 9.3A4.6 4.6 0 0 1 12 7.6A4.6 4.6 0 0 1 21 9.3C21 14.1 15.4 17.9 12 20.2Z";
  const EYE = "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12Z";

  // Name -> drawing. A Map, so a name such as "__proto__" or "constructor" finds nothing of Object's.
  const DRAWINGS = new Map([
    ["archive", [
      path("M12 2.8 20.5 7 12 11.2 3.5 7Z"),
      path("M3.5 7v10L12 21.2 20.5 17V7"),
      path("M12 11.2v10"),
      path("M6.2 11.6 9.2 13.1"),
    ]],
    ["file", [
      path("M14 3H7A2 2 0 0 0 5 5V19A2 2 0 0 0 7 21H17A2 2 0 0 0 19 19V8Z"),
      path("M14 3V8H19"),
    ]],
    ["download", [
      path("M12 3.5V15"),
      path("M7.5 10.5 12 15 16.5 10.5"),
      path("M4 15.5V18A2 2 0 0 0 6 20H18A2 2 0 0 0 20 18V15.5"),
    ]],
    ["arrow", [
      path("M4.5 12H19"),
      path("M13 6 19 12 13 18"),
    ]],
    ["briefcase", [
      rect(3, 7, 18, 13, 2),
      path("M8.5 7V5.2A1.2 1.2 0 0 1 9.7 4H14.3A1.2 1.2 0 0 1 15.5 5.2V7"),
      path("M3 12.5H21"),
      path("M10.5 12.5V14H13.5V12.5"),
    ]],
    ["bolt", [
      path("M13.5 2.5 4.5 13.5H11.5L10.5 21.5 19.5 10.5H12.5Z"),
    ]],
    ["book", [
      path("M2.5 5H8A4 4 0 0 1 12 9V20.5A3 3 0 0 0 9 17.5H2.5Z"),
      path("M21.5 5H16A4 4 0 0 0 12 9V20.5A3 3 0 0 1 15 17.5H21.5Z"),
    ]],
    ["bulb", [
      path("M9.2 16.5C9.2 14.9 8.4 14 7.6 13.2A6.2 6.2 0 1 1 16.4 13.2C15.6 14 14.8 14.9 14.8 16.5Z"),
      path("M9.5 19.2H14.5"),
      path("M10.5 22H13.5"),
    ]],
    ["calendar", [
      rect(3, 5, 18, 16, 2),
      path("M3 10H21"),
      path("M8 3V7"),
      path("M16 3V7"),
    ]],
    ["camera", [
      path("M4.5 7H7.5L9 4.5H15L16.5 7H19.5A1.5 1.5 0 0 1 21 8.5V18.5A1.5 1.5 0 0 1 19.5 20H4.5A1.5 1.5 0 0 1 3 18.5V8.5A1.5 1.5 0 0 1 4.5 7Z"),
      circle(12, 13.2, 3.6),
    ]],
    ["car", [
      path("M5 17H3.5A.5.5 0 0 1 3 16.5V12.5L5.2 7.8A1.5 1.5 0 0 1 6.6 7H17.4A1.5 1.5 0 0 1 18.8 7.8L21 12.5V16.5A.5.5 0 0 1 20.5 17H19"),
      path("M9 17H15"),
      path("M3 12.5H21"),
      circle(7, 17, 2),
      circle(17, 17, 2),
    ]],
    ["cafe", [
      path("M4 9.5H16V14A5 5 0 0 1 11 19H9A5 5 0 0 1 4 14Z"),
      path("M16 10.5H17.5A2.5 2.5 0 0 1 17.5 15.5H15.6"),
      path("M8 3C8.8 3.9 8.8 5.1 8 6"),
      path("M12 3C12.8 3.9 12.8 5.1 12 6"),
      path("M3 21.5H17"),
    ]],
    ["clock", [
      circle(12, 12, 9),
      path("M12 7V12L15.5 14"),
    ]],
    ["code", [
      path("M8 7 3 12 8 17"),
      path("M16 7 21 12 16 17"),
      path("M13.8 4.5 10.2 19.5"),
    ]],
    ["copy", [
      rect(8.5, 8.5, 12.5, 12.5, 2),
      path("M15.5 8.5V5A2 2 0 0 0 13.5 3H5A2 2 0 0 0 3 5V13.5A2 2 0 0 0 5 15.5H8.5"),
    ]],
    ["chevron-down", [
      path("M6 9 12 15 18 9"),
    ]],
    ["chevron-right", [
      path("M9 6 15 12 9 18"),
    ]],
    ["eye", [
      path(EYE),
      circle(12, 12, 3),
    ]],
    ["eye-off", [
      path(EYE),
      circle(12, 12, 3),
      path("M4 3.5 20 20.5"),
    ]],
    ["flag", [
      path("M5 21.5V3"),
      path("M5 4H17.5L15 8.5 17.5 13H5"),
    ]],
    ["folder", [
      path("M3 7A2 2 0 0 1 5 5H9.2L11.2 7.2H19A2 2 0 0 1 21 9.2V17A2 2 0 0 1 19 19H5A2 2 0 0 1 3 17Z"),
    ]],
    ["globe", [
      circle(12, 12, 9),
      path("M3 12H21"),
      path("M12 3C9.6 5.4 8.3 8.6 8.3 12S9.6 18.6 12 21C14.4 18.6 15.7 15.4 15.7 12S14.4 5.4 12 3Z"),
    ]],
    ["food", [
      path("M5 3V8.2A2.5 2.5 0 0 0 10 8.2V3"),
      path("M7.5 3V21"),
      path("M18 21V3C16 4 14.5 6.5 14.5 10.5V14H18"),
    ]],
    ["fitness", [
      rect(4.5, 7, 3, 10, 1),
      rect(16.5, 7, 3, 10, 1),
      path("M7.5 12H16.5"),
      path("M2.5 10V14"),
      path("M21.5 10V14"),
    ]],
    ["game", [
      path("M7 7H17A4.8 4.8 0 0 1 21.8 11.8V14.2A3 3 0 0 1 16.6 16.2L15 14.5H9L7.4 16.2A3 3 0 0 1 2.2 14.2V11.8A4.8 4.8 0 0 1 7 7Z"),
      path("M7.2 9.6V13.4"),
      path("M5.3 11.5H9.1"),
      circle(15.6, 12.6, 0.5),
      circle(17.6, 10.4, 0.5),
    ]],
    ["heart", [
      path(HEART),
    ]],
    ["home", [
      path("M3 11 12 3.5 21 11"),
      path("M5.5 9V19.5A1 1 0 0 0 6.5 20.5H10V15H14V20.5H17.5A1 1 0 0 0 18.5 19.5V9"),
    ]],
    ["image", [
      rect(3, 4, 18, 16, 2),
      circle(8.5, 9.5, 1.6),
      path("M3.5 18.5 9.5 12.5 13.5 16.5 16 14 20.5 18.5"),
    ]],
    ["inbox", [
      path("M6.2 5H17.8L21 13V18A2 2 0 0 1 19 20H5A2 2 0 0 1 3 18V13Z"),
      path("M3 13H8L9.5 16H14.5L16 13H21"),
    ]],
    ["health", [
      path(HEART),
      path("M12 10V15.6"),
      path("M9.2 12.8H14.8"),
    ]],
    ["key", [
      circle(7.8, 16.2, 4.2),
      path("M10.8 13.2 20.5 3.5"),
      path("M17.2 6.8 19.8 9.4"),
      path("M14.6 9.4 16.6 11.4"),
    ]],
    ["language", [
      path("M2.5 6H12"),
      path("M7.2 3.2V6"),
      path("M10 6C9 9.8 6.8 12.6 3.3 14.5"),
      path("M5.8 8.8C6.9 11.2 8.6 13 11 14"),
      path("M12.6 21 16.9 10.5 21.2 21"),
      path("M14.2 17.2H19.6"),
    ]],
    ["list", [
      path("M9 6H20.5"),
      path("M9 12H20.5"),
      path("M9 18H20.5"),
      circle(4.5, 6, 0.6),
      circle(4.5, 12, 0.6),
      circle(4.5, 18, 0.6),
    ]],
    ["lock", [
      rect(4.5, 10.5, 15, 10.5, 2),
      path("M8 10.5V7.5A4 4 0 0 1 16 7.5V10.5"),
      path("M12 14.5V17"),
    ]],
    ["mail", [
      rect(3, 5, 18, 14, 2),
      path("M3.6 6.8 12 13 20.4 6.8"),
    ]],
    ["map", [
      path("M3 6.5 9 4 15 6.5 21 4V17.5L15 20 9 17.5 3 20Z"),
      path("M9 4V17.5"),
      path("M15 6.5V20"),
    ]],
    ["checklist", [
      path("M3 6 4.8 7.8 8 4.5"),
      path("M3 12 4.8 13.8 8 10.5"),
      path("M3 18 4.8 19.8 8 16.5"),
      path("M11.5 6.2H21"),
      path("M11.5 12.2H21"),
      path("M11.5 18.2H21"),
    ]],
    ["more", [
      circle(12, 5, 1),
      circle(12, 12, 1),
      circle(12, 19, 1),
    ]],
    ["share", [
      circle(18, 5, 2.5),
      circle(6, 12, 2.5),
      circle(18, 19, 2.5),
      path("M8.2 10.7 15.8 6.3"),
      path("M8.2 13.3 15.8 17.7"),
    ]],
    ["moon", [
      path("M20.5 14.2A8.6 8.6 0 1 1 9.8 3.5A7 7 0 0 0 20.5 14.2Z"),
    ]],
    ["money", [
      rect(2.5, 6, 19, 12, 2),
      circle(12, 12, 2.6),
      circle(6, 9.2, 0.5),
      circle(18, 14.8, 0.5),
    ]],
    ["movie", [
      rect(3, 10, 18, 10.5, 1.5),
      path("M3 10 2.5 7.4A1 1 0 0 1 3.3 6.2L18.8 3A1 1 0 0 1 20 3.8L20.5 6.3Z"),
      path("M7.6 5.4 9.8 8.8"),
      path("M12.6 4.3 14.8 7.7"),
      path("M3 14H21"),
    ]],
    ["music", [
      path("M9 18V5.5L20 3.5V16"),
      circle(6.5, 18, 2.5),
      circle(17.5, 16, 2.5),
    ]],
    ["plus", [
      path("M12 5V19"),
      path("M5 12H19"),
    ]],
    ["check", [
      path("M4.5 12.5 9.5 17.5 19.5 6.5"),
    ]],
    ["pen", [
      path("M15.5 4.5 19.5 8.5 8 20H4V16Z"),
      path("M13 7 17 11"),
    ]],
    ["pin", [
      path("M8.5 3H15.5"),
      path("M10 3V8.5L7 12V13.8H17V12L14 8.5V3"),
      path("M12 13.8V21"),
    ]],
    ["art", [
      path("M12 3A9 9 0 0 0 12 21C13.3 21 14 20.2 14 19.2 14 18.7 13.8 18.3 13.5 17.9 13.2 17.5 13 17.1 13 16.6 13 15.6 13.8 14.8 14.8 14.8H17A4 4 0 0 0 21 10.8C21 6.4 17 3 12 3Z"),
      circle(7.5, 11.5, 0.7),
      circle(9.5, 7.5, 0.7),
      circle(14, 6.8, 0.7),
      circle(17.2, 10, 0.7),
    ]],
    ["search", [
      circle(10.5, 10.5, 6.5),
      path("M15.3 15.3 20.5 20.5"),
    ]],
    ["settings", [
      path("M18.82 10.43L21.41 10.68A9.5 9.5 0 0 1 21.41 13.32L18.82 13.57A7 7 0 0 1 17.94 15.71L19.59 17.72A9.5 9.5 0 0 1 17.72 19.59L15.71 17.94A7 7 0 0 1 13.57 18.82L13.32 21.41A9.5 9.5 0 0 1 10.68 21.41L10.43 18.82A7 7 0 0 1 8.29 17.94L6.28 19.59A9.5 9.5 0 0 1 4.41 17.72L6.06 15.71A7 7 0 0 1 5.18 13.57L2.59 13.32A9.5 9.5 0 0 1 2.59 10.68L5.18 10.43A7 7 0 0 1 6.06 8.29L4.41 6.28A9.5 9.5 0 0 1 6.28 4.41L8.29 6.06A7 7 0 0 1 10.43 5.18L10.68 2.59A9.5 9.5 0 0 1 13.32 2.59L13.57 5.18A7 7 0 0 1 15.71 6.06L17.72 4.41A9.5 9.5 0 0 1 19.59 6.28L17.94 8.29A7 7 0 0 1 18.82 10.43Z"),
      circle(12, 12, 3),
    ]],
    ["spark", [
      path("M10 5Q10.8 12.2 18 13 10.8 13.8 10 21 9.2 13.8 2 13 9.2 12.2 10 5Z"),
      path("M19 2.5V7.5"),
      path("M16.5 5H21.5"),
    ]],
    ["stack", [
      path("M12 3 21 7.5 12 12 3 7.5Z"),
      path("M3 12 12 16.5 21 12"),
      path("M3 16.5 12 21 21 16.5"),
    ]],
    ["star", [
      path("M12 3.1L14.53 9.22L21.13 9.73L16.09 14.03L17.64 20.47L12 17L6.36 20.47L7.91 14.03L2.87 9.73L9.47 9.22Z"),
    ]],
    ["shopping", [
      path("M5.2 8H18.8L18 19.6A1.5 1.5 0 0 1 16.5 21H7.5A1.5 1.5 0 0 1 6 19.6Z"),
      path("M9 10.5V7A3 3 0 0 1 15 7V10.5"),
    ]],
    ["study", [
      path("M12 4.5 2 9.5 12 14.5 22 9.5Z"),
      path("M6 11.5V16C6 17.6 8.7 19 12 19S18 17.6 18 16V11.5"),
      path("M22 9.5V15"),
    ]],
    ["sun", [
      circle(12, 12, 4),
      path("M12 2.5V4.5"),
      path("M12 19.5V21.5"),
      path("M2.5 12H4.5"),
      path("M19.5 12H21.5"),
      path("M5.3 5.3 6.7 6.7"),
      path("M17.3 17.3 18.7 18.7"),
      path("M5.3 18.7 6.7 17.3"),
      path("M17.3 6.7 18.7 5.3"),
    ]],
    ["tag", [
      path("M3 4A1 1 0 0 1 4 3H11.6A1.4 1.4 0 0 1 12.6 3.4L21.1 11.9A1.5 1.5 0 0 1 21.1 14L14.1 21A1.5 1.5 0 0 1 12 21L3.4 12.6A1.4 1.4 0 0 1 3 11.6Z"),
      circle(7.6, 7.6, 1.5),
    ]],
    ["target", [
      circle(12, 12, 9),
      circle(12, 12, 5.5),
      circle(12, 12, 2),
    ]],
    ["tools", [
      path("M6.2 20.2A1.7 1.7 0 0 1 3.8 17.8L10.22 11.37A5.6 5.6 0 0 1 17.39 3.64L14.14 6.89A2.1 2.1 0 0 0 17.11 9.86L20.36 6.61A5.6 5.6 0 0 1 12.63 13.78Z"),
    ]],
    ["trash", [
      path("M4 6.5H20"),
      path("M9 6.5V4.5A1 1 0 0 1 10 3.5H14A1 1 0 0 1 15 4.5V6.5"),
      path("M6 6.5 7 19.6A1.5 1.5 0 0 0 8.5 21H15.5A1.5 1.5 0 0 0 17 19.6L18 6.5"),
      path("M10 10.5V17"),
      path("M14 10.5V17"),
    ]],
    ["travel", [
      path("M12 2.5C12.9 2.5 13.5 3.4 13.5 4.5V9.5L21 14V16L13.5 13.5V18L16 20V21.5L12 20.5 8 21.5V20L10.5 18V13.5L3 16V14L10.5 9.5V4.5C10.5 3.4 11.1 2.5 12 2.5Z"),
    ]],
    ["user", [
      circle(12, 8, 4),
      path("M4.5 20.5C4.5 16.5 7.9 14 12 14S19.5 16.5 19.5 20.5"),
    ]],
    ["wallet", [
      path("M18 8V5A1 1 0 0 0 17 4H5A2 2 0 0 0 3 6V18A2 2 0 0 0 5 20H19A1 1 0 0 0 20 19V9A1 1 0 0 0 19 8H5A2 2 0 0 1 3 6"),
      path("M20 11.5H16.5A2 2 0 0 0 16.5 15.5H20"),
    ]],
    ["x", [
      path("M6 6 18 18"),
      path("M18 6 6 18"),
    ]],
  ].map(([name, parts]) => [name, parts.join("")]));

  const FALLBACK_ICON = "spark";

  // The four parts of the G, one path each; the "google-icon" rule fills them in the theme's colour.
  const GOOGLE_MARK = [
    path("M3.34 7A10 10 0 0 1 19.43 5.31L16.46 7.99A6 6 0 0 0 6.8 9Z"),
    path("M3.34 17A10 10 0 0 1 3.34 7L6.8 9A6 6 0 0 0 6.8 15Z"),
    path("M19.43 18.69A10 10 0 0 1 3.34 17L6.8 15A6 6 0 0 0 16.46 16.01Z"),
    path("M12.6 10H21.8A10 10 0 0 1 19.43 18.69L16.46 16.01A6 6 0 0 0 17.72 13.8H12.6Z"),
  ].join("");

  // Only a known name selects a drawing; the name itself never reaches the markup.
  function icon(name) {
    const drawing = (typeof name === "string" && DRAWINGS.get(name)) || DRAWINGS.get(FALLBACK_ICON);
    return `<svg class="ui-icon" viewBox="0 0 24 24" aria-hidden="true">${drawing}</svg>`;
  }

  function googleIcon() {
    return `<svg class="google-icon" viewBox="0 0 24 24" aria-hidden="true">${GOOGLE_MARK}</svg>`;
  }

  window.icon = icon;
  window.googleIcon = googleIcon;
})();
