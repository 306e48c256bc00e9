// Real input for the workspace's suites: the mouse and the keyboard of WebDriver actions, and small DOM reads.
//   const ui = workspaceInput(app); await ui.click('#id'); await ui.rightClick('.row'); await ui.press(KEY.Escape);
import { setTimeout as sleep } from 'node:timers/promises';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const KEY = { Escape: '\uE00C', Enter: '\uE007', Space: ' ' };

// A page script answering where the first word of the editor's first text block stands in the window.
export const FIRST_WORD = `const text = document.querySelector('[data-body-text]').firstChild;
  const range = document.createRange();
  range.setStart(text, 0);
  range.setEnd(text, text.textContent.indexOf(' '));
  const r = range.getBoundingClientRect();
  return { left: r.left, right: r.right, middle: (r.top + r.bottom) / 2 };`;

export function workspaceInput(app) {
  const exists = (selector) => app.script('return Boolean(document.querySelector(arguments[0]))', [selector]);
  async function waitFind(selector) {
    await app.waitFor(() => exists(selector));
    const found = await app.call('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT];
  }
  // A press and release of one mouse button at the element's centre, scrolled into view inside its box first.
  // A redraw between finding the element and pressing it (a background sync, a deferred render) replaces the node:
  // find it again and press once more.
  async function pointer(selector, button) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await pointerOnce(selector, button);
      } catch (error) {
        if (attempt >= 3 || !/stale element/.test(String(error.webdriver || error.message))) throw error;
      }
    }
  }
  async function pointerOnce(selector, button) {
    const element = await waitFind(selector);
    await app.script('arguments[0].scrollIntoView({ block: "nearest", inline: "nearest" })', [{ [ELEMENT]: element }]);
    await app.call('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: { [ELEMENT]: element }, x: 0, y: 0, duration: 0 },
          { type: 'pointerDown', button },
          { type: 'pointerUp', button },
        ],
      }],
    });
    await app.call('DELETE', '/actions');
    await sleep(100);
  }
  return {
    exists,
    waitFind,
    text: (selector) => app.script('return document.querySelector(arguments[0])?.textContent ?? null', [selector]),
    click: (selector) => pointer(selector, 0),
    rightClick: (selector) => pointer(selector, 2),
    async type(selector, text) {
      await app.call('POST', `/element/${await waitFind(selector)}/value`, { text });
      await sleep(60);
    },
    // A press at one window point, a move to another and the release there: a mouse selection.
    async drag(from, to) {
      await app.call('POST', '/actions', {
        actions: [{
          type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', x: Math.round(from.x), y: Math.round(from.y), duration: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', origin: 'viewport', x: Math.round(to.x), y: Math.round(to.y), duration: 150 },
            { type: 'pointerUp', button: 0 },
          ],
        }],
      });
      await app.call('DELETE', '/actions');
      await sleep(100);
    },
    async press(key) {
      await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
      await app.call('DELETE', '/actions');
      await sleep(100);
    },
  };
}
