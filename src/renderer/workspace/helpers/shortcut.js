// The display form of an accelerator text.
export function displayShortcut(accelerator) {
  return String(accelerator ?? '')
    .replaceAll('CommandOrControl', 'Ctrl')
    .replaceAll('Control', 'Ctrl')
    .replaceAll('Command', 'Cmd')
    .replaceAll('+', ' + ');
}
