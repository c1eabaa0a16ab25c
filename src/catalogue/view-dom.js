// Small DOM pieces the catalogue's views share: elements holding catalogue text (always as text,
// cut by the style sheet with the whole text in the tooltip), muted dashes, and overlays built
// from constant markup.

// An element whose text is `text`; `cut` adds the tooltip that shows a text the style cuts short.
export function textEl(tag, className, text, cut = false) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  const value = text === null || text === undefined ? '' : String(text);
  node.textContent = value;
  if (cut && value !== '') node.title = value;
  return node;
}

export function button(className, text, title, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  if (className) b.className = className;
  b.textContent = text;
  if (title) b.title = title;
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

export const muted = (text = '—') => textEl('span', 'text-muted', text);

// A hidden overlay holding constant markup (never catalogue text), appended to the body.
export function overlayFrom(id, template) {
  const node = document.createElement('div');
  node.id = id;
  node.className = 'modal-overlay hidden';
  node.innerHTML = template;
  document.body.appendChild(node);
  return node;
}

// Closes an overlay on a click on its dim area (not inside the box).
export function closeOnDimClick(overlay, close) {
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });
}
