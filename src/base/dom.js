// Small document helpers: HTML escaping and element creation. Loads without a window (the
// document is touched only when a function is called).

// Any value as HTML-safe text; "&" goes first so existing entities are escaped once more.
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// A new element with an optional class name and text (set as text, never as markup).
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export const byId = (id) => document.getElementById(id);

// Puts the focus on `field` once its dialog, just shown, has been laid out (a field that is not
// laid out yet takes no focus), unless the focus has moved meanwhile: on a busy machine the
// wait can outlast the user's own click into another field, whose typing must stay there.
export function focusWhenShown(field) {
  const before = document.activeElement;
  setTimeout(() => {
    const now = document.activeElement;
    if (now === before || now === document.body || now === null) field.focus();
  }, 50);
}
