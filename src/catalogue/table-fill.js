// Fills a list table's body with many rows without holding the page: the first rows at once,
// the rest in slices on later animation frames. A newer fill of the same body (its ticket no
// longer current) stops an older one, so a body never holds the rows of two fills.
const FIRST = 60;
const SLICE = 400;

// Resolves once every row is in (or the fill was overtaken).
export function fillRows(body, items, makeRow, isCurrent) {
  body.replaceChildren(...items.slice(0, FIRST).map(makeRow));
  if (items.length <= FIRST) return Promise.resolve();
  return new Promise((resolve) => {
    let next = FIRST;
    const slice = () => {
      if (!isCurrent()) { resolve(); return; }
      const part = document.createDocumentFragment();
      for (const item of items.slice(next, next + SLICE)) part.appendChild(makeRow(item));
      body.appendChild(part);
      next += SLICE;
      if (next < items.length) requestAnimationFrame(slice);
      else resolve();
    };
    requestAnimationFrame(slice);
  });
}
