// Host commands: the one door to the native side.

// Outside the desktop shell nothing is sent and every command answers nothing.
export function invoke(name, args) {
  const shell = globalThis.__KORVANEL_SHELL__;
  if (!shell || typeof shell.invoke !== 'function') return Promise.resolve(undefined);
  try {
    return Promise.resolve(shell.invoke(name, args || {}));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function ignoreFailure(promise) {
  return Promise.resolve(promise).catch(() => undefined);
}
