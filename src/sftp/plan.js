// Transfer plans: the folders to create and the files to copy for an upload or a download of
// several entries, depth first, each folder before what it holds. The whole plan is made before
// anything is created, so a name that cannot be used, a folder that cannot be listed, or a
// remote tree too deep or too large to be real, ends the transfer with nothing written. Pure:
// the listing functions are handed in.
import { remoteJoin, localJoin, isPlainName } from './paths.js';

export const emptyPlan = () => ({ dirs: [], files: [] });

// A name as an error text shows it: control characters made visible.
function shownName(name) {
  const visible = String(name).replace(
    /[\u0000-\u001f\u007f-\u009f]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
  return `"${visible}"`;
}

export const refusedDownloadName = (name) => `내려받을 수 없는 이름입니다: ${shownName(name)}`;

// A remote tree deeper than this is a server that lists a folder inside itself: no path a Linux
// server serves goes deeper (4,096 bytes at most, two per level at least). The core's recursive
// delete stops at the same depth.
export const MAX_TREE_DEPTH = 2048;
// Entries of one plan, far above any real download: a lying server cannot fill the page.
export const MAX_PLAN_ENTRIES = 1000000;
export const treeTooDeepText =
  '다운로드를 멈췄습니다: 폴더가 2,048단계보다 깊습니다 (서버가 폴더 안에 같은 폴더를 거듭 보여 주는 것일 수 있습니다).';
export const planTooLargeText = '다운로드를 멈췄습니다: 항목이 1,000,000개를 넘습니다.';

// Adds a local entry ({path, name, is_dir}) uploaded into the remote folder `parent`.
// `listLocal(path)` answers a folder's entries or rejects with the error text.
export async function collectLocalUploadPlan(entry, parent, plan, listLocal) {
  if (!isPlainName(entry.name, { colon: false })) {
    throw `올릴 수 없는 이름입니다: ${shownName(entry.name)}`;
  }
  const target = remoteJoin(parent, entry.name);
  if (!entry.is_dir) {
    plan.files.push({ source: entry.path, target, name: entry.name });
    return;
  }
  plan.dirs.push({ target, name: entry.name });
  const children = await listLocal(entry.path);
  for (const child of children) await collectLocalUploadPlan(child, target, plan, listLocal);
}

// Adds a remote entry downloaded into the local folder `parent`, `depth` folders below the
// entry the user chose. `listRemote(path)` answers a remote folder's entries or rejects with the
// error text.
export async function collectRemoteDownloadPlan(entry, parent, plan, listRemote, windows = false, depth = 0) {
  if (!isPlainName(entry.name, { windows })) throw refusedDownloadName(entry.name);
  if (plan.dirs.length + plan.files.length >= MAX_PLAN_ENTRIES) throw planTooLargeText;
  const target = localJoin(parent, entry.name, windows);
  if (!entry.is_dir) {
    plan.files.push({ source: entry.path, target, name: entry.name });
    return;
  }
  if (depth >= MAX_TREE_DEPTH) throw treeTooDeepText;
  plan.dirs.push({ target, name: entry.name });
  const children = await listRemote(entry.path);
  for (const child of children) {
    if (child.name === '.' || child.name === '..') continue;
    await collectRemoteDownloadPlan(child, target, plan, listRemote, windows, depth + 1);
  }
}

// The entries whose names are taken in the target folder's listing.
export function conflictingNames(entries, listing) {
  const taken = new Set((listing || []).map((e) => e.name));
  return entries.filter((e) => taken.has(e.name)).map((e) => e.name);
}
