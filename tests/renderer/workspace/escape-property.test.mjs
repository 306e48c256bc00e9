// The template helpers over any input: what they give holds no markup character, and reads back as the text given.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fc from 'fast-check';
import { escapeAttr, escapeHtml } from '../../../src/renderer/workspace/helpers/escape.js';
import { accountAvatar } from '../../../src/renderer/workspace/helpers/avatar.js';

const ENTITIES = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#039;': "'" };
const unescape = (html) => html.replace(/&(amp|lt|gt|quot|#039);/g, (entity) => ENTITIES[entity]);
const markupText = fc.string({ unit: fc.constantFrom('<', '>', '&', '"', "'", '\n', 'a', ' ', '/', '=', ';', '#', 'é', '\u2028') });
const anyText = fc.oneof(fc.string({ unit: 'grapheme' }), markupText, fc.string({ unit: 'binary' }));
const anyInput = fc.oneof(anyText, fc.integer(), fc.double(), fc.boolean(), fc.constant(null), fc.constant(undefined),
  fc.array(anyText, { maxLength: 3 }));

// Markup-free: no raw < > " ', and every & starts one of the five entities.
function assertNoMarkup(html) {
  assert.doesNotMatch(html, /[<>"']/);
  assert.doesNotMatch(html, /&(?!(amp|lt|gt|quot|#039);)/);
}

test('escapeHtml and escapeAttr leave no markup for any input and read back as its text', () => {
  fc.assert(fc.property(anyInput, (value) => {
    const text = value === null || value === undefined || value === false ? '' : String(value);
    const html = escapeHtml(value);
    assertNoMarkup(html);
    assert.equal(unescape(html), text);
    const attr = escapeAttr(value);
    assertNoMarkup(attr);
    assert.doesNotMatch(attr, /\n/);
    assert.equal(unescape(attr), text.replace(/\n/g, ' '));
  }), { numRuns: 5000 });
});

test('the account avatar is the same markup whatever the account holds, its texts escaped', () => {
  const user = fc.record({ name: anyText, email: anyText, avatar_url: anyText, photo_url: anyText, picture: anyText },
    { requiredKeys: [] });
  fc.assert(fc.property(user, (account) => {
    const html = accountAvatar(account);
    // Every text of the account stands between markup the helper wrote itself: removing the escaped texts
    // leaves one of its two fixed shapes.
    const shape = html.replace(/<span>[^<>"']*<\/span>/, '<span></span>').replace(/src="[^<>"']*"/, 'src=""');
    assert.ok([
      '<div class="account-avatar"><span></span></div>',
      '<div class="account-avatar image" data-account-avatar><span></span><img data-account-avatar-img src="" alt="" referrerpolicy="no-referrer" loading="lazy"></div>',
    ].includes(shape), shape);
  }), { numRuns: 3000 });
});
