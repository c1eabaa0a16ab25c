// The page's state check (scripts/check-page-state) on small module trees: a clean one passes,
// and each broken rule fails naming the file, the line and the field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkOnTree } from './check-on-tree.mjs';

const check = (files) => checkOnTree('check-page-state', files);

const clean = {
  'base/state.js': 'export const state = {\n  servers: [],\n  activeTabId: null, // a key\n};\n',
  'terminal/tab-state.js': 'export const terminalTabs = new Map();\nexport const terminalState = { counter: 0 };\n',
  'terminal/tabs.js':
    "import { state } from '../base/state.js';\nimport { terminalTabs, terminalState as own } from './tab-state.js';\n" +
    'export const open = () => terminalTabs.get(state.activeTabId) || own.counter;\n',
  'workspace/pane-state.js': 'export const workspaceState = { panes: new Map() };\n',
  'workspace/tabs.js':
    "import { state } from '../base/state.js';\nimport { workspaceState } from './pane-state.js';\n" +
    'export const shown = () => workspaceState.panes.get(state.activeTabId);\n',
  'sftp/drops.js':
    "import { state } from '../base/state.js';\n// terminalTabs.get(state.activeTabId) was read here once\n" +
    "// import { terminalTabs } from '../terminal/tab-state.js';\nexport const s = () => state.servers; // state.gone\n",
  'main.js': "import { state } from './base/state.js';\nconsole.log(state.servers, 'skelvane://localhost/state.js');\n",
  'assets/xterm.js': "import { terminalTabs } from '../terminal/tab-state.js';\n",
};

test('state read at home and shared state read by several folders pass', () => {
  const r = check(clean);
  assert.equal(r.status, 0, r.out);
  assert.match(
    r.out,
    /2 folder state modules read at home only; base\/state\.js shares servers \(main\.js, sftp\), activeTabId \(terminal, workspace\)/,
  );
});

test('each broken rule fails and names the file, the line and the field', () => {
  const cases = [
    [
      'sftp/drops.js',
      "import { terminalTabs as open } from '../terminal/tab-state.js';\n\nexport const n = () => open.size;\n",
      /sftp\/drops\.js:3: reads terminalTabs\.size of terminal\/tab-state\.js, terminal\/'s own state/,
    ],
    [
      'sftp/drops.js',
      "import { terminalTabs } from '../terminal/tab-state.js';\nexport const n = () => [...terminalTabs];\n",
      /sftp\/drops\.js:2: reads terminalTabs of terminal\/tab-state\.js/,
    ],
    [
      'terminal/tabs.js',
      "import { workspaceState } from '../workspace/pane-state.js';\nimport { state } from '../base/state.js';\n" +
        'export const p = () => [workspaceState.panes, state.activeTabId, state.servers];\n',
      /terminal\/tabs\.js:3: reads workspaceState\.panes of workspace\/pane-state\.js, workspace\/'s own state/,
    ],
    [
      'main.js',
      "import { terminalState } from './terminal/tab-state.js';\nimport { state } from './base/state.js';\n" +
        'state.servers.push(terminalState);\n',
      /main\.js:3: reads terminalState of terminal\/tab-state\.js/,
    ],
    [
      'sftp/drops.js',
      "import { state } from '../base/state.js';\nimport { terminalTabs } from '../terminal/tab-state.js';\n" +
        'export const s = state.servers;\n',
      /sftp\/drops\.js:2: imports terminalTabs of terminal\/tab-state\.js/,
    ],
    [
      'sftp/drops.js',
      "import { state } from '../base/state.js';\nexport * from '../terminal/tab-state.js';\nexport const s = state.servers;\n",
      /sftp\/drops\.js:2: reads terminal\/'s state \(terminal\/tab-state\.js\) from sftp/,
    ],
    [
      'sftp/drops.js',
      "import { state } from '../base/state.js';\nexport const s = state.servers;\n" +
        "export const t = () => import('../terminal/tab-state.js');\n",
      /sftp\/drops\.js:3: reads terminal\/'s state/,
    ],
    [
      'main.js',
      "import { state } from './base/state.js';\nstate.activeTabId = state.tabs;\n",
      /main\.js:2: state\.tabs is no field of base\/state\.js/,
    ],
    [
      'sftp/drops.js',
      "import { state } from '../base/state.js';\nexport const s = state.activeTabId;\n",
      /base\/state\.js:2: field servers is read only by main\.js$/m,
    ],
    [
      'base/state.js',
      'export const state = {\n  servers: [],\n  activeTabId: null,\n  previewTerm: null,\n};\n',
      /base\/state\.js:4: field previewTerm is read by no module/,
    ],
  ];
  for (const [file, text, want] of cases) {
    const r = check({ ...clean, [file]: text });
    assert.equal(r.status, 1, `${file}: ${r.out}`);
    assert.match(r.out, want);
  }
});
