// The overlay scrollbar of a terminal tab. The emulator scrolls its own viewport, so the thumb
// is computed from the emulator's buffer (visible rows against all rows) rather than from DOM
// scroll sizes. The thumb is placed once per animation frame, however many changes came before
// it: the emulator reports a scroll for every line of output, and placing the thumb reads the
// bar's height, which made WebKit lay the page out again for every line of a flood.
import { el } from '../base/dom.js';
import { followPointer } from '../ui/drag.js';

export function attachCustomScrollbar(container, term) {
  const bar = el('div', 'xterm-custom-scrollbar');
  const thumb = el('div', 'xterm-custom-scrollbar-thumb');
  bar.appendChild(thumb);
  container.appendChild(bar);
  container.style.position = 'relative';

  const metrics = () => {
    const buf = term.buffer.active;
    return { rows: term.rows, total: buf.length, top: buf.viewportY, track: bar.clientHeight };
  };
  let queued = false; // the thumb is placed at the next animation frame
  const update = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(place);
  };
  const place = () => {
    queued = false;
    const { rows, total, top, track } = metrics();
    const ratio = total > 0 ? rows / total : 1;
    if (ratio >= 1 || track <= 0) {
      bar.style.display = 'none';
      return;
    }
    bar.style.display = '';
    const thumbH = Math.max(20, track * ratio);
    const range = total - rows;
    thumb.style.height = `${thumbH}px`;
    thumb.style.top = `${range > 0 ? (top / range) * (track - thumbH) : 0}px`;
  };

  const observer = new MutationObserver(() => {
    const viewport = container.querySelector('.xterm-viewport');
    if (viewport && !viewport.dataset.scrollbarHooked) {
      viewport.dataset.scrollbarHooked = '1';
      viewport.addEventListener('scroll', update, { passive: true });
    }
    update();
  });
  observer.observe(container, { childList: true, subtree: true });
  term.onRender(update);
  term.onResize(update);
  term.onScroll(update);

  thumb.addEventListener('mousedown', (e) => {
    e.preventDefault();
    bar.classList.add('dragging');
    const start = { y: e.clientY, ...metrics(), thumbH: thumb.offsetHeight };
    followPointer(
      (ev) => {
        const range = start.total - start.rows;
        const span = start.track - start.thumbH;
        if (span <= 0) return;
        term.scrollToLine(Math.round(start.top + (ev.clientY - start.y) * (range / span)));
      },
      () => bar.classList.remove('dragging'),
    );
  });
  update();
  return { dispose: () => observer.disconnect() };
}
