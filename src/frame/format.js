// Texts the frame computes: comparing build versions, the dashboard's short version and the
// recent list's relative times. Loads without a window.

function versionPart(text) {
  const t = text.trim();
  if (t === '') return 0;
  return /^[0-9]+$/.test(t) ? Number(t) : NaN;
}

// 1, -1 or 0 as a is newer, older or the same; missing or blank parts count as 0, and a part
// that is no number compares as neither newer nor older than anything.
export function compareVersions(a, b) {
  const pa = String(a).split('.').map(versionPart);
  const pb = String(b).split('.').map(versionPart);
  const n = Math.max(pa.length, pb.length);
  for (let i = 0; i < n; i++) {
    const x = i < pa.length ? pa[i] : 0;
    const y = i < pb.length ? pb[i] : 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

// The dashboard's version line: the first three parts of the build version.
export const dashboardVersionLine = (version) => `v${String(version).split('.').slice(0, 3).join('.')} · Orbelin`;

export function relativeTime(ts, now = Date.now()) {
  const m = Math.floor((now - ts) / 60000);
  if (m < 1) return '방금';
  if (m < 60) return `${m}분 전`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}시간 전`;
  const d = Math.floor(h / 24);
  if (d < 7) return `${d}일 전`;
  return new Date(ts).toLocaleDateString('ko-KR', { month: 'short', day: 'numeric' });
}
