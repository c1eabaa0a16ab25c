// The page's own confirm and prompt dialogs (the browser's built-in boxes are never used).
// At most one such layer is open: a new one replaces the old, which settles with its cancel
// value. Enter answers OK and Escape cancels, captured before any terminal can see the key.
import { esc, el, focusWhenShown } from '../base/dom.js';

// The one open layer: how to dismiss it.
let openLayer = null;

// Builds, shows and wires one layer. `answers` maps a way of closing ("ok" or "cancel") to the
// promise's value.
function openDialogLayer(buildBody, answers, onShown) {
  if (openLayer) openLayer.dismiss();
  document.querySelectorAll('.confirm-overlay').forEach((n) => n.remove());

  const overlay = el('div', 'confirm-overlay');
  const box = el('div', 'confirm-box');
  const parts = buildBody();
  parts.forEach((p) => box.appendChild(p));
  const actions = el('div', 'confirm-actions');
  const cancelBtn = el('button', 'btn-ghost confirm-cancel', '취소');
  const okBtn = el('button', 'btn-primary confirm-ok', answers.okLabel);
  actions.append(cancelBtn, okBtn);
  box.appendChild(actions);
  overlay.appendChild(box);

  return new Promise((resolve) => {
    let settled = false;
    const layer = {};
    const finish = (how, removeAtOnce) => {
      if (settled) return;
      settled = true;
      window.removeEventListener('keydown', onKey, true);
      if (openLayer === layer) openLayer = null;
      overlay.classList.remove('visible');
      if (removeAtOnce) overlay.remove();
      else setTimeout(() => overlay.remove(), 200);
      resolve(how === 'ok' ? answers.ok() : answers.cancel);
    };
    // Captured on the window so that Enter and Escape answer the dialog and never
    // also reach a focused terminal (whose own key handler sits on its text area).
    const onKey = (e) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      finish(e.key === 'Enter' ? 'ok' : 'cancel');
    };
    layer.dismiss = () => finish('cancel', true);
    openLayer = layer;

    okBtn.addEventListener('click', () => finish('ok'));
    cancelBtn.addEventListener('click', () => finish('cancel'));
    overlay.addEventListener('click', (e) => {
      if (e.target === overlay) finish('cancel');
    });
    window.addEventListener('keydown', onKey, true);

    document.body.appendChild(overlay);
    requestAnimationFrame(() => {
      if (!settled) overlay.classList.add('visible');
    });
    if (onShown) onShown();
  });
}

// Resolves true (OK) or false (cancelled); line breaks of the message show as lines.
export function confirmDialog(message, okLabel = '삭제') {
  return openDialogLayer(
    () => {
      const msg = el('div', 'confirm-msg');
      msg.innerHTML = esc(message).replace(/\r\n|\r|\n/g, '<br>');
      return [msg];
    },
    { okLabel, ok: () => true, cancel: false },
  );
}

// Resolves the entered text without surrounding blanks (OK) or null (cancelled).
export function promptDialog(message, placeholder = '') {
  const input = el('input', 'prompt-input');
  input.type = 'text';
  input.placeholder = placeholder ?? '';
  return openDialogLayer(
    () => [el('div', 'confirm-msg', message ?? ''), input],
    { okLabel: '확인', ok: () => input.value.trim(), cancel: null },
    () => focusWhenShown(input),
  );
}
