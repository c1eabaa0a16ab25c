// The program's module in WebKit's web process, which hands event batches to the page: found
// beside the program in the build folder and in the installed layout (bin/ and
// lib/skelvane/web-extensions/); a program without it says so and still delivers every event,
// without the core keeping what it has delivered. On both roads, terminal output mixed with
// other events reaches the page in order with its text whole, whatever characters it holds.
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

// Terminal output of one session between other events, from a worker thread: texts with every
// kind of character the roads could damage (NUL, the batch separator U+0001, quotes, escapes,
// line separators, surrogate pairs, one that looks like a payload) and one larger than a batch.
const SESSION = 987654321;
const STEPS = [
  { output: 'plain text\r\n' },
  { output: 'quote " backslash \\ slash / tab \t' },
  { event: 'e2e-mixed', json: '{"seq":1,"s":"a\\u0001b"}' },
  { output: '\u0000nul, \u0001 soh, \u001b[31mESC\u001b[0m' },
  { output: '한글 😀 \u2028\u2029 \ufffd' },
  { event: 'e2e-mixed', json: '{"seq":' }, // not JSON: dropped alone
  { event: 'e2e-mixed', json: '42' },
  { output: '{"id":1,"data":"not a payload"}' },
  { output: 'y'.repeat(5 << 20) },
  { event: 'e2e-mixed', json: '"last"' },
  { output: 'after the last event' },
];
// What the page must see: outputs one after another may come joined into one event.
function joinedOutputs(items) {
  const out = [];
  for (const item of items) {
    const last = out[out.length - 1];
    if ('output' in item && last && 'output' in last) last.output += item.output;
    else out.push({ ...item });
  }
  return out;
}

// Every step has arrived once the event emitted after them all has, since order is kept.
async function deliversStepsInOrder(app) {
  const seen = await app.runAsync(
    `
    const [session, steps] = arguments;
    const done = arguments[arguments.length - 1];
    const seen = [];
    const stops = [
      window.__SHELL__.listen('e2e-mixed', (e) => seen.push({ payload: e.payload })),
      window.__SHELL__.listen('pty-output', (e) => { if (e.payload.id === session) seen.push({ output: e.payload.data }); }),
      window.__SHELL__.listen('e2e-mixed-end', () => { stops.forEach((s) => s()); done(seen); }),
    ];
    window.__SHELL__.invoke('shell:test|emit_steps_from_thread', { session, steps }).catch((err) => done({ error: err }));`,
    SESSION,
    [...STEPS, { event: 'e2e-mixed-end', json: 'null' }],
  );
  assert.equal(seen.error, undefined);
  const expected = joinedOutputs(
    STEPS.filter((s) => s.json !== '{"seq":').map((s) => ('output' in s ? s : { payload: JSON.parse(s.json) })),
  );
  const got = joinedOutputs(seen);
  const kinds = (items) => items.map((g) => ('output' in g ? `output of ${g.output.length}` : 'event')).join(', ');
  assert.equal(kinds(got), kinds(expected));
  got.forEach((item, i) => {
    if ('output' in item) assert.ok(item.output === expected[i].output, `output ${i} differs: ${JSON.stringify(item.output.slice(0, 80))}`);
    else assert.deepEqual(item, expected[i]);
  });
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
      await deliversStepsInOrder(app);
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
          await deliversStepsInOrder(app);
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
