// Small DOM pieces the catalogue's views share: elements holding catalogue text (always as text,
// cut by the style sheet with the whole text in the tooltip), buttons and muted dashes.
import { el } from '../base/dom.js';

// An element whose text is `text`; `cut` adds the tooltip that shows a text the style cuts short.
export function textEl(tag, className, text, cut = false) {
  const value = text === null || text === undefined ? '' : String(text);
  const node = el(tag, className, value);
  if (cut && value !== '') node.title = value;
  return node;
}

export function button(className, text, title, onClick) {
  const b = el('button', className, text);
  b.type = 'button';
  if (title) b.title = title;
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

export const muted = (text = '—') => textEl('span', 'text-muted', text);

// Closes an overlay on a click on its dim area (not inside the box).
export function closeOnDimClick(overlay, close) {
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) close();
  });
}
