// What reaches a session through a terminal's text area besides plain keys: pasted text and the
// text of an input method. The emulator handles both itself in ways that do not hold here, so
// these listeners, on the tab's content above its text area, take the events first and hand the
// emulator the text to send (its paste, which brackets it, or its input); what the emulator then
// reports goes to the session as it is (tabs.js).
//
// Pastes: every paste (Ctrl+Shift+V, Shift+Insert, the text area's menu, the middle button) is
// filtered by paste-filter.js before the emulator brackets it. WebKitGTK fires a middle click's
// paste event with the clipboard's text in it, yet inserts the primary selection into the text
// area: the emulator pasted the clipboard and dropped the selection. For a middle click the
// text area is emptied and what WebKit inserts is taken; WebKit writes runs of blanks there
// with no-break spaces between (and a no-break space of the text as a blank), read back as
// blanks.
//
// Input methods: the emulator rebuilds composed text from the text area's value by positions
// and differences, and WebKit rewrites blanks before the composition there (a blank at the end
// is kept as a no-break space, and turned back once text follows it), so with ibus-hangul the
// text area's whole value reached the shell again ("가나다 " then "안" sent "\u00a0가나다 안").
// Here the emulator never sees a key the input method took (key code 229) nor a composition;
// WebKitGTK hands every commit (a dead key's too) over as an insertFromComposition input whose
// data is exactly the committed text, which is what the session gets, once, before the keys
// that follow it. The text being composed is shown at the cursor, where the emulator keeps its
// text area.
import { filterPastedText } from './paste-filter.js';

const IME_KEY = 229; // the key code of a key the input method took

function preeditView(term) {
  const view = document.createElement('div');
  view.className = 'term-preedit';
  view.hidden = true;
  term.textarea.parentElement.appendChild(view);
  return (text) => {
    view.textContent = text;
    view.hidden = !text;
    if (!text) return;
    const area = term.textarea.style;
    const theme = term.options.theme || {};
    Object.assign(view.style, {
      left: area.left,
      top: area.top,
      height: area.height,
      lineHeight: area.height,
      fontFamily: term.options.fontFamily,
      fontSize: `${term.options.fontSize}px`,
      color: theme.foreground || '',
    });
  };
}

// Takes over pastes and input methods for `term`, opened in `containerEl`.
export function attachTextInput(term, containerEl) {
  const textarea = term.textarea;
  const showPreedit = preeditView(term);
  let middleClick = false; // a middle button was released in this task: a paste now is its
  let selectionPaste = false; // the text area waits for a middle click's selection

  const on = (type, handler) => containerEl.addEventListener(type, handler, true);
  const later = (reset) => setTimeout(reset, 0);

  on('mouseup', (event) => {
    if (event.button !== 1) return;
    middleClick = true;
    later(() => (middleClick = false));
  });
  on('paste', (event) => {
    event.stopPropagation(); // the emulator's own handler would send it unfiltered
    if (middleClick) {
      textarea.value = '';
      selectionPaste = true;
      later(() => (selectionPaste = false));
      return;
    }
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text) term.paste(filterPastedText(text));
  });

  on('keydown', (event) => {
    if (event.keyCode === IME_KEY) event.stopPropagation();
  });
  on('compositionstart', (event) => {
    event.stopPropagation();
    showPreedit('');
  });
  on('compositionupdate', (event) => {
    event.stopPropagation();
    showPreedit(event.data || '');
  });
  on('compositionend', (event) => {
    event.stopPropagation();
    showPreedit('');
  });

  on('input', (event) => {
    switch (event.inputType) {
      case 'insertFromPaste': {
        event.stopPropagation();
        if (!selectionPaste) return;
        selectionPaste = false;
        const text = textarea.value.replace(/\u00a0/g, ' ');
        textarea.value = '';
        if (text) term.paste(filterPastedText(text));
        return;
      }
      case 'insertFromComposition':
        event.stopPropagation();
        if (event.data) term.input(event.data, true);
        return;
      case 'insertCompositionText':
      case 'deleteCompositionText':
        event.stopPropagation();
        return;
      default:
    }
  });
}
