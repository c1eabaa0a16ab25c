// Runs one of the page's checks in scripts/ (check-page-imports, check-page-state) on a small
// module tree written to a temporary folder for that run: { path in the tree: its text }.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

// The check's exit status and what it printed (standard output, then standard error).
export function checkOnTree(script, files) {
  const program = fileURLToPath(new URL(`../../scripts/${script}`, import.meta.url));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${script}-`));
  try {
    for (const [rel, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
      fs.writeFileSync(path.join(dir, rel), text);
    }
    const r = spawnSync(process.execPath, [program, dir], { encoding: 'utf8' });
    return { status: r.status, out: r.stdout + r.stderr };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
