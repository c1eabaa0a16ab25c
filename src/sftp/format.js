// Size, date and percentage texts of the file browser, and the parts of a name as it is drawn.
// Pure: loads under node for the tables.

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

// A byte count as "0 B", "512 B", "1.5 KB", "3.0 MB" or "1.2 GB".
export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n === 0) return '0 B';
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  if (n < GB) return `${(n / MB).toFixed(1)} MB`;
  return `${(n / GB).toFixed(1)} GB`;
}

const two = (n) => String(n).padStart(2, '0');

// Unix seconds as local "YYYY-MM-DD HH:MM"; 0 or nothing gives "—".
export function formatDate(seconds) {
  if (!seconds) return '—';
  const d = new Date(Number(seconds) * 1000);
  if (Number.isNaN(d.getTime())) return '—';
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ` + `${two(d.getHours())}:${two(d.getMinutes())}`
  );
}

// A progress event's value as the whole percentage shown: 1 to 99, since 0 would look stalled
// and 100 is shown only once the transfer (or the batch) has really finished.
export function progressPercent(value) {
  const n = Number(value);
  if (!n || Number.isNaN(n)) return 1;
  return Math.max(1, Math.min(99, n));
}

const ESCAPES = { '\x07': '\\a', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\v': '\\v', '\f': '\\f', '\r': '\\r' };

// A name in the parts it is drawn in: runs of plain text as {text}, and every control character
// (a line break, a tab, U+0000 to U+001F and U+007F) as {control, sign}, the sign its escape as
// `ls -b` writes it ("\n", "\t", else three octal digits: "\001", "\177"), so that a name is
// drawn on one line. (The Control Pictures signs are in few fonts.)
export function nameParts(name) {
  const text = String(name ?? '');
  const parts = [];
  let start = 0;
  for (const m of text.matchAll(/[\u0000-\u001f\u007f]/g)) {
    if (m.index > start) parts.push({ text: text.slice(start, m.index) });
    const sign = ESCAPES[m[0]] || `\\${m[0].charCodeAt(0).toString(8).padStart(3, '0')}`;
    parts.push({ control: m[0], sign });
    start = m.index + 1;
  }
  if (start < text.length) parts.push({ text: text.slice(start) });
  return parts;
}
