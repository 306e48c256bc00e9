// The update offer (placeholder until it lands): its banner lives in "update-root", outside the screen.
export function renderUpdateOverlay() {}
export function scheduleUpdateCheck(delay) {}
export function requestUpdateCheckFromActivity() {}
