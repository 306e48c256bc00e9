// How a category looks: its accent as a checked colour, its icon as a name of the icon set, icon labels.
//
// A category's accent and icon come from synced settings, which can carry any text. They reach the markup
// only through these functions: the accent as a hexadecimal colour (anything else takes the fallback), the
// icon as a drawing looked up by name (the name itself is never written into the markup).

export const DEFAULT_SPACE_ACCENT = '#9b9b92';
export const DEFAULT_SPACE_ICON = 'folder';
export const MOVE_DIALOG_DEFAULT_ACCENT = '#d8d0be';

const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

export function isSafeColour(value) {
  return typeof value === 'string' && HEX_COLOUR.test(value);
}

// The colour text for an inline custom property, or the fallback when the value is not a plain colour.
export function safeAccent(value, fallback = DEFAULT_SPACE_ACCENT) {
  const text = typeof value === 'string' ? value.trim() : '';
  if (isSafeColour(text)) return text;
  return isSafeColour(fallback) ? fallback : DEFAULT_SPACE_ACCENT;
}

// The inline style of one custom property holding a checked colour.
export function colourStyle(property, value, fallback) {
  return `${property}: ${safeAccent(value, fallback)}`;
}

const ICON_LABELS = new Map([
  ['folder', 'Папка'], ['bulb', 'Идея'], ['briefcase', 'Работа'],
  ['heart', 'Сердце'], ['clock', 'Время'], ['book', 'Книга'],
  ['code', 'Код'], ['target', 'Цель'], ['wallet', 'Финансы'],
  ['home', 'Дом'], ['pin', 'Закрепить'], ['calendar', 'Календарь'],
  ['flag', 'Флаг'], ['pen', 'Перо'], ['bolt', 'Молния'],
  ['tag', 'Тег'], ['globe', 'Глобус'], ['spark', 'Искра'],
  ['shopping', 'Покупки'], ['food', 'Еда'], ['health', 'Здоровье'],
  ['fitness', 'Спорт'], ['study', 'Учеба'], ['music', 'Музыка'],
  ['art', 'Творчество'], ['travel', 'Поездки'], ['car', 'Машина'],
  ['game', 'Игры'], ['movie', 'Кино'], ['camera', 'Фото'],
  ['tools', 'Инструменты'], ['key', 'Ключ'], ['lock', 'Замок'],
  ['map', 'Карта'], ['cafe', 'Кофе'], ['money', 'Деньги'],
  ['list', 'Список'], ['language', 'Язык'],
]);

export function iconLabel(name) {
  return (typeof name === 'string' && ICON_LABELS.get(name)) || 'Иконка';
}

// A category's icon name: "folder" when empty. An unknown name stays as it is; `icon` draws its fallback.
export function spaceIconName(name) {
  const text = typeof name === 'string' ? name.trim() : '';
  return text === '' ? DEFAULT_SPACE_ICON : text;
}

// The icon set's own lookup turns an unknown name into its fallback drawing; the name never reaches the markup.
export function spaceIconMarkup(space) {
  return icon(spaceIconName(space && space.icon));
}

// Entry number (count modulo length) of a list of choices; nothing when the list is empty.
export function choiceByCount(list, count) {
  if (!Array.isArray(list) || list.length === 0) return '';
  return list[((count % list.length) + list.length) % list.length];
}
