// The program's module in WebKit's web process, which hands event batches to the page: found
// beside the program in the build folder and in the installed layout (bin/ and
// lib/skelvane/web-extensions/); a program without it says so and still delivers every event,
// without the core keeping what it has delivered.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { assert, startApp, BINARY } = require('./harness');
const { inPage, waitForText, typeInto, openLocalFromTree, settledRssMb } = require('./terminal-helpers');

const MISSING = /skelvane: .*(is missing|no page module)/;

// Opens the local entry, prints a few hundred thousand lines and a computed marker, and
// returns the program's log once the tab has shown them.
async function deliversOutput(app) {
  const id = await openLocalFromTree(app);
  await inPage(app, 'terminalTabs.get(args[0]).term.focus();', id);
  await typeInto(app, 'seq 1 300000; echo module-$((6*7))-done\n');
  const text = await waitForText(app, id, 'module-42-done', 'the output after the lines');
  assert.ok(text.includes('\n300000\n'), 'the last line before the marker is missing');
  return { id, log: app.log.join('') };
}

async function withProgram(binary, body) {
  const app = await startApp({ binary });
  try {
    await body(app);
  } finally {
    await app.close();
  }
}

function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `skelvane-${name}-`));
}

module.exports = {
  tests: {
    'the program in its build folder delivers through its module': async (app) => {
      assert.doesNotMatch((await deliversOutput(app)).log, MISSING);
    },

    'the installed program finds its module under lib/skelvane': async () => {
      const prefix = tempDir('install');
      try {
        execFileSync('cmake', ['--install', path.dirname(BINARY), '--prefix', prefix], { stdio: 'ignore' });
        assert.ok(fs.existsSync(path.join(prefix, 'lib/skelvane/web-extensions/libskelvane_page_extension.so')));
        await withProgram(path.join(prefix, 'bin/skelvane'), async (app) => {
          assert.doesNotMatch((await deliversOutput(app)).log, MISSING);
        });
      } finally {
        fs.rmSync(prefix, { recursive: true, force: true });
      }
    },

    'a program without its module says so and loses no output': async () => {
      const dir = tempDir('bare');
      try {
        fs.copyFileSync(BINARY, path.join(dir, 'skelvane'));
        fs.chmodSync(path.join(dir, 'skelvane'), 0o755);
        await withProgram(path.join(dir, 'skelvane'), async (app) => {
          const { id, log } = await deliversOutput(app);
          assert.match(log, MISSING);
          // 40 MB more through script calls: a copy of each batch kept would show here.
          const before = await settledRssMb(app, 'skelvane');
          await typeInto(app, 'yes script-call-flood-line | head -c 40000000; echo flood-$((6*7))-end\n');
          await waitForText(app, id, 'flood-42-end', 'the end of the flood', 150000);
          const after = await settledRssMb(app, 'skelvane');
          assert.ok(after - before < 20, `core memory ${before} -> ${after} MB over a 40 MB flood`);
        });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
};
