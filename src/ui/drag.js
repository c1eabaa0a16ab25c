// The page's one drag engine. followPointer tracks a press until its release (dividers, the
// sidebar handle, the scrollbar thumb). startDrag adds what the tab and tree drags share: the
// drag begins only once the pointer has moved `threshold` px on either axis (a shorter press
// stays a click), a ghost then eases after the pointer once per animation frame and fades out
// on release, and the click the release produces is kept from acting.

const GHOST_FADE_MS = 120;

// Calls onMove with every mouse move of the document until the next release, then onUp.
export function followPointer(onMove, onUp) {
  const up = (ev) => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', up);
    if (onUp) onUp(ev);
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', up);
}

// Eats the one click that a drag's release produces. A click that never comes must not eat the
// user's next one, so the guard lives only until the current task has ended.
export function swallowNextClick() {
  const stop = (ev) => {
    ev.stopPropagation();
    ev.preventDefault();
  };
  window.addEventListener('click', stop, true);
  setTimeout(() => window.removeEventListener('click', stop, true), 0);
}

// Watches a press (the mouse-down event `e`) and, once it is a drag:
//   ghost: { build() -> element, offset: {x, y} from the pointer, lerp (share of the distance
//            per frame), place(el, x, y), show(el) (a frame after it is added), hide(el) }
//   begin()            the drag has begun (after the ghost was added)
//   over(x, y)         the pointer moved during the drag
//   drop(ev)           the release ended the drag (the ghost is fading out)
//   swallowClick()     keeps the release's click from acting; swallowNextClick by default
// A release before the threshold only removes the listeners.
//
// The press is the drag's alone. Left to WebKit, a press inside the range of a text selection
// (a press-drag from a tab bar's empty end selects a terminal's hidden drop hint) started its
// native drag of the selection, which took the pointer and the release: the ghost stayed over
// the page and nothing was dropped. The focus still leaves the field it was in, as it did.
export function startDrag(e, { threshold, ghost: look, begin, over, drop, swallowClick = swallowNextClick }) {
  e.preventDefault();
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  const start = { x: e.clientX, y: e.clientY };
  let pointer = { ...start };
  let ghost = null;
  let pos = null;
  let frame = null;
  let released = false;

  const follow = () => {
    pos.x += (pointer.x + look.offset.x - pos.x) * look.lerp;
    pos.y += (pointer.y + look.offset.y - pos.y) * look.lerp;
    look.place(ghost, pos.x, pos.y);
    frame = requestAnimationFrame(follow);
  };

  const onMove = (ev) => {
    pointer = { x: ev.clientX, y: ev.clientY };
    if (!ghost) {
      if (Math.abs(pointer.x - start.x) < threshold && Math.abs(pointer.y - start.y) < threshold) return;
      ghost = look.build();
      pos = { x: pointer.x + look.offset.x, y: pointer.y + look.offset.y };
      look.place(ghost, pos.x, pos.y);
      document.body.appendChild(ghost);
      const shown = ghost;
      requestAnimationFrame(() => {
        if (!released) look.show(shown);
      });
      if (begin) begin();
      frame = requestAnimationFrame(follow);
    }
    if (over) over(pointer.x, pointer.y);
  };

  followPointer(onMove, (ev) => {
    if (!ghost) return;
    released = true;
    cancelAnimationFrame(frame);
    swallowClick();
    const g = ghost;
    look.hide(g);
    setTimeout(() => g.remove(), GHOST_FADE_MS);
    drop(ev);
  });
}
