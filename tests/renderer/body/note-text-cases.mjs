// One table of what is derived from a note body, run against the shared modules and against the bridge that
// uses them (tests/bridge/note-text.test.mjs).
export const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const UUID_UPPER = 'A3BB189E-8BF9-3888-9912-ACE4E6543002';

export const NOTE_TEXT_CASES = {
  isEditorPlaceholderText: [
    ['the phrase', ['пиши тут...'], true],
    ['capitals, the ellipsis character and extra blanks', ['  ПИШИ   ТУТ…  '], true],
    ['a tab inside', ['Продолжи\tзаметку...'], true],
    ['two dots are not the phrase', ['начни заметку..'], false],
    ['more words', ['пиши тут... сейчас'], false],
    ['missing', [undefined], false],
  ],
  stripEditorPlaceholders: [
    ['a placeholder line and an empty line', ['НАЧНИ ЗАМЕТКУ…\n'], ''],
    ['three blank lines between paragraphs become one', ['a\n\n\n\nb'], 'a\n\nb'],
    ['CR LF line ends', ['a\r\nпиши тут...\r\nb'], 'a\nb'],
    ['the result is trimmed', ['  \n a \n\n'], 'a'],
    ['missing is the empty text', [undefined], ''],
  ],
  stripTextFormatMarkers: [
    ['current markup spans', ['[[kv:b]]bold[[/kv:b]] and [[kv:c=red]]red[[/kv:c]]'], 'bold and red'],
    ['nested current spans are removed whole', ['[[kv:b]]x [[kv:i]]y[[/kv:i]] z[[/kv:b]]'], 'x y z'],
    ['a closing token of another kind closes nothing', ['[[kv:i]]a[[/kv:b]]b[[/kv:i]]'], 'a[[/kv:b]]b'],
    ['an unknown colour is not a span', ['[[kv:c=pink]]x[[/kv:c]]'], '[[kv:c=pink]]x[[/kv:c]]'],
    ['old bold, italic and underline', ['**a** //b// __c__'], 'a b c'],
    ['old colour spans', ['{blue:sky} {green:grass}'], 'sky grass'],
    ['an old span inside a current one', ['[[kv:u]]**x**[[/kv:u]]'], 'x'],
    ['spans may cross lines', ['**a\nb**'], 'a\nb'],
    ['escaped text that looks like markup', ['2\\**3 a}b see \\// note'], '2**3 a}b see // note'],
  ],
  titleFromBody: [
    ['the empty body', [''], 'Без названия'],
    ['a body of one image marker', [`![](korvanel-image:${UUID})`], 'Изображение'],
    ['an image marker and formatting only', ['**** ![](korvanel-image:nope)'], 'Изображение'],
    ['the first line that is not blank', ['\n   \n  First  \nSecond'], 'First'],
    ['a first line of 70 characters', ['y'.repeat(70)], `${'y'.repeat(61)}...`],
    ['a first line of exactly 64 characters', ['x'.repeat(64)], 'x'.repeat(64)],
    ['a first word in bold', ['**Hello** world'], 'Hello world'],
    ['an old colour span', ['{yellow:Sunny} day'], 'Sunny day'],
    ['a done checklist line keeps its prefix', ['- [x] Купить хлеб'], '- [x] Купить хлеб'],
    ['a file marker stays as written', [`[Отчёт](korvanel-file:${UUID})`], `[Отчёт](korvanel-file:${UUID})`],
    ['placeholder lines are skipped', ['пиши тут...\nReal'], 'Real'],
    ['an escaped dash line shows as typed', ['\\- [ ] не пункт'], '- [ ] не пункт'],
    ['escaped markup shows as typed', ['2\\**3 и \\[[kv:b]]'], '2**3 и [[kv:b]]'],
  ],
  bodyPreviewText: [
    ['a done checklist line previews as its item text', ['- [x] Купить хлеб'], 'Купить хлеб'],
    ['a file marker previews as its file name', [`see [Отчёт.pdf](korvanel-file:${UUID})`], 'see Отчёт.pdf'],
    ['image markers are removed', [`![](korvanel-image:${UUID})`], ''],
    ['blank lines before a checklist line go with its prefix', ['Title\n\n- [ ] one\n- [] two'], 'Title\none\ntwo'],
    ['an empty checklist item joins the next line', ['- [ ]\nnext'], 'next'],
    ['list dashes are removed', ['- apples\n  - pears'], 'apples\npears'],
    ['formatting is removed', ['[[kv:b]]Bold[[/kv:b]] text'], 'Bold text'],
    ['a dash without space is kept', ['-5 degrees'], '-5 degrees'],
  ],
  imageIdsFromBody: [
    ['two markers of one UUID give it twice', [`![](korvanel-image:${UUID}) ![](korvanel-image:${UUID})`], [UUID, UUID]],
    ['an identifier that is not a UUID is left out', [`![](korvanel-image:photo-1) ![](korvanel-image:${UUID_UPPER})`], [UUID_UPPER]],
    ['an identifier is returned untrimmed', [`![](korvanel-image: ${UUID} )`], [` ${UUID} `]],
    ['an empty marker gives nothing', ['![](korvanel-image:)'], []],
    ['an escaped marker is text', [`![]\\(korvanel-image:${UUID})`], []],
    ['missing is the empty text', [undefined], []],
  ],
};
