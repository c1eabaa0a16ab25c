// Pieces of the page's context menus (the shared `context-menu` look): entries, separators and
// placing a menu at the pointer inside the window. Which menus exist, and what their entries do,
// belongs to the feature that owns them.
import { el } from '../base/dom.js';

// An entry with an icon; `danger` gives it the warning colour.
export function menuItem(id, icon, text, danger, action) {
  const item = el('div', danger ? 'context-item danger' : 'context-item');
  item.id = id;
  item.append(el('span', 'context-item-icon', icon), document.createTextNode(text));
  item.addEventListener('click', action);
  return item;
}

export const separator = () => el('div', 'context-separator');

// Shows the menu at (x, y), kept `reserveX` and `reserveY` px inside the window's right and
// bottom edges and never beyond its left and top ones.
export function placeMenu(menu, x, y, reserveX, reserveY) {
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - reserveX))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - reserveY))}px`;
  menu.classList.remove('hidden');
}
