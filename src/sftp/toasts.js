// The file browser's three toasts: the plain one-line toast (one at a time, top right or on an
// element), the upload toast with its own progress (for drops onto a terminal) and the
// download toast with "폴더 열기". Every name and error is set as text.
import { progressPercent } from './format.js';
import { writeText, writeWidth } from './frame-writes.js';

const FADE_MS = 300;

function node(tag, className, text) {
  const n = document.createElement(tag);
  if (className) n.className = className;
  if (text !== undefined) n.textContent = text;
  return n;
}

const removeToasts = () => document.querySelectorAll('.sftp-toast').forEach((t) => t.remove());

function fadeOut(el) {
  el.classList.remove('visible');
  setTimeout(() => el.remove(), FADE_MS);
}

// One line of text; type "error" or "ok"; with an anchor its corner sits on the anchor's centre.
export function showToast(text, { type = 'error', duration = 3000, anchor = null } = {}) {
  removeToasts();
  const toast = node('div', `sftp-toast sftp-toast-${type}`, String(text ?? ''));
  if (anchor) {
    const r = anchor.getBoundingClientRect();
    toast.style.top = `${r.top + r.height / 2}px`;
    toast.style.left = `${r.left + r.width / 2}px`;
    toast.style.right = 'auto';
  }
  document.body.appendChild(toast);
  let timer = null;
  requestAnimationFrame(() => {
    toast.classList.add('visible');
    timer = setTimeout(() => fadeOut(toast), duration);
  });
  toast.addEventListener('click', () => {
    clearTimeout(timer);
    fadeOut(toast);
  });
  return toast;
}

// The upload toast of a drop onto a terminal; its controller is set-file, update, finish, error.
export function showUploadProgressToast(fileCount) {
  removeToasts();
  const toast = node('div', 'sftp-toast sftp-toast-ok sftp-upload-toast visible');
  const label = node('div', 'sftp-toast-label');
  const name = node('span', 'sftp-toast-name', '준비 중...');
  const counter = node('span', 'sftp-toast-counter');
  label.append(node('span', 'sftp-toast-icon', '↑'), name, counter);
  const track = node('div', 'sftp-toast-track');
  const bar = node('div', 'sftp-toast-bar');
  track.appendChild(bar);
  const pct = node('div', 'sftp-toast-pct', '0%');
  toast.append(label, track, pct);
  document.body.appendChild(toast);

  let timer = null;
  // Written once a frame with the newest values, as the status lines are.
  const show = (value) => {
    writeWidth(bar, `${value}%`);
    writeText(pct, `${value}%`);
  };
  const closeLater = (ms) => {
    clearTimeout(timer);
    timer = setTimeout(() => fadeOut(toast), ms);
  };
  toast.addEventListener('click', () => {
    clearTimeout(timer);
    fadeOut(toast);
  });
  return {
    element: toast,
    setFile(fileName, position, total = fileCount) {
      writeText(name, fileName);
      writeText(counter, total > 1 ? `${position}/${total}` : '');
      show(0);
    },
    update(value) {
      show(progressPercent(value));
    },
    finish(folder) {
      writeText(name, `완료 → ${folder}`);
      writeText(counter, '');
      show(100);
      closeLater(2500);
    },
    error(message) {
      toast.classList.add('sftp-toast-error');
      toast.classList.remove('sftp-toast-ok');
      toast.replaceChildren(document.createTextNode(String(message ?? '')));
      closeLater(4000);
    },
  };
}

let downloadToast = null;

// "다운로드 완료" with the name, "폴더 열기" and a 3 s countdown that pauses under the pointer.
export function showDownloadToast(fileName, openFolder) {
  if (downloadToast) downloadToast.remove();
  const toast = node('div', 'download-toast');
  const body = node('div', 'download-toast-body');
  const text = node('div', 'download-toast-text');
  text.append(
    node('div', 'download-toast-title', '다운로드 완료'),
    node('div', 'download-toast-name', String(fileName ?? '')),
  );
  const open = node('button', 'download-toast-open', '폴더 열기');
  const close = node('button', 'download-toast-close', '✕');
  body.append(node('span', 'download-toast-icon', '✓'), text, open, close);
  const countdown = node('div', 'download-toast-countdown');
  toast.append(body, countdown);
  document.body.appendChild(toast);
  downloadToast = toast;

  let timer = null;
  const dismiss = () => {
    clearTimeout(timer);
    if (downloadToast === toast) downloadToast = null;
    fadeOut(toast);
  };
  const arm = () => {
    timer = setTimeout(dismiss, 3000);
  };
  toast.addEventListener('mouseenter', () => {
    clearTimeout(timer);
    toast.classList.add('paused');
  });
  toast.addEventListener('mouseleave', () => {
    toast.classList.remove('paused');
    arm();
  });
  open.addEventListener('click', () => {
    dismiss();
    openFolder();
  });
  close.addEventListener('click', dismiss);
  requestAnimationFrame(() => toast.classList.add('visible'));
  arm();
  return toast;
}
