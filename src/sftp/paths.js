// Path rules of the file browser: joins, last names, parents, breadcrumbs, the names a plan
// accepts, and quoting for the remote shell. Pure: loads under node for the tables.
//
// Remote paths are POSIX. Local paths follow the machine: on Linux only "/" separates (a
// backslash is an ordinary character of a file name); `windows` selects the backslash rules.

// Folder and name of a remote path, one "/" between them.
export function remoteJoin(folder, name) {
  if (folder === '/') return `/${name}`;
  const base = folder.endsWith('/') ? folder.slice(0, -1) : folder;
  return `${base}/${name}`;
}

const trailingSeparators = (windows) => (windows ? /[\\/]+$/ : /\/+$/);

// Folder and name of a local path; an empty folder gives the name alone, and the root stays
// the root (a bare name would be taken relative to the program's working folder).
export function localJoin(folder, name, windows = false) {
  const sep = windows && folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  const base = folder.replace(trailingSeparators(windows), '');
  if (base) return `${base}${sep}${name}`;
  return folder ? `${folder[0]}${name}` : name;
}

// The last name of a path, trailing separators ignored.
export function pathBaseName(path, windows = false) {
  const trimmed = String(path).replace(trailingSeparators(windows), '');
  const cut = windows ? Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) : trimmed.lastIndexOf('/');
  return trimmed.slice(cut + 1);
}

// The folder above `path` for the up buttons: cut before the last "/", "/" when nothing is left.
export function parentPath(path) {
  const cut = path.lastIndexOf('/');
  return cut > 0 ? path.slice(0, cut) : '/';
}

// The old path with its last name replaced.
export function renamedPath(oldPath, newName) {
  return `${oldPath.slice(0, oldPath.lastIndexOf('/') + 1)}${newName}`;
}

// The crumbs of a breadcrumb: {label, target} in order; the last one has target null.
// A path without "/" is split at backslashes (a lone backslash is then its root).
export function breadcrumbCrumbs(path) {
  const sep = path.includes('/') ? '/' : '\\';
  const parts = path === '/' ? [''] : path.split(sep).filter((p, i) => i === 0 || p !== '');
  return parts.map((part, i) => ({
    label: i === 0 && part === '' ? sep : part,
    target: i === parts.length - 1 ? null : i === 0 ? sep : parts.slice(0, i + 1).join(sep),
    sep,
  }));
}

// A name that may become one part of a path in a plan: it cannot climb out of the folder the
// user chose, nor be cut short by a NUL. A backslash is an ordinary character of a name on
// Linux and on the POSIX hosts SFTP reaches; only the backslash rules (`windows`) refuse it.
// The download side also refuses colons, as the core does for the Downloads folder.
export function isPlainName(name, { colon = true, windows = false } = {}) {
  if (typeof name !== 'string' || name === '' || name === '.' || name === '..') return false;
  if (/[/\0]/.test(name) || (windows && name.includes('\\'))) return false;
  return !(colon && name.includes(':'));
}

// The path quoted for a POSIX shell: single quotes, each inner quote as '\''.
export function shellEscape(path) {
  return `'${String(path).replace(/'/g, "'\\''")}'`;
}

// True when the text holds a C0 control, DEL or a C1 control: typed into a terminal, these
// act on its line editing before any quoting is seen.
export function hasControlCharacter(text) {
  return /[\u0000-\u001f\u007f-\u009f]/.test(String(text));
}

// The remote command that prints the working folder of a terminal's shell (its process id is
// in the dot-file the terminal's start command writes).
export function workingFolderCommand(sessionId) {
  return `readlink /proc/$(cat ~/.skelvane_${Number(sessionId)}.pid 2>/dev/null)/cwd 2>/dev/null`;
}
