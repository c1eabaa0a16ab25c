// The page's import check (scripts/check-page-imports) on small module trees: a clean one
// passes, and each broken rule fails naming the offending pair or circle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkOnTree } from './check-on-tree.mjs';

const check = (files) => checkOnTree('check-page-imports', files);

const clean = {
  'main.js': "import { a } from './terminal/tabs.js';\nimport './catalogue/tree.js';\n",
  'terminal/tabs.js': "import {\n  b,\n} from '../workspace/tabs.js';\nimport { c } from './output.js';\n",
  'terminal/output.js': "export const c = 1;\n// import { x } from '../catalogue/tree.js';\n",
  'catalogue/tree.js': "const m = () => import('../base/bus.js');\nexport { b } from '../workspace/tabs.js';\n",
  'workspace/tabs.js': "import { d } from '../ui/drag.js';\nimport { e } from '/base/bus.js';\n",
  'ui/drag.js': "import { e } from '../base/bus.js';\n",
  'base/bus.js': 'export const e = 1;\n',
  'assets/xterm.js': "import x from 'anything';\n",
};

test('a layered tree without circles passes', () => {
  const r = check(clean);
  assert.equal(r.status, 0, r.out);
  assert.match(r.out, /7 modules, 9 imports/);
});

test('each broken rule fails and names what breaks it', () => {
  const cases = [
    [
      'terminal/output.js',
      "import { t } from '../catalogue/tree.js';\n",
      /terminal\/output\.js -> catalogue\/tree\.js: feature terminal\/ imports feature catalogue\//,
    ],
    ['base/bus.js', "import { d } from '../ui/drag.js';\n", /base\/bus\.js -> ui\/drag\.js: base imports ui, which lies above it/],
    ['workspace/tabs.js', "import '../main.js';\n", /workspace\/tabs\.js -> main\.js: workspace imports main\.js/],
    ['terminal/output.js', "import { a } from './tabs.js';\n", /circle: terminal\/tabs\.js -> terminal\/output\.js -> terminal\/tabs\.js/],
    ['ui/drag.js', "import { g } from './gone.js';\n", /ui\/drag\.js -> \.\/gone\.js: no such page module/],
    ['ui/drag.js', "import { g } from 'left-pad';\n", /ui\/drag\.js -> left-pad: the page imports no packages/],
    ['helpers.js', 'export const h = 1;\n', /helpers\.js: not in a layer folder/],
  ];
  for (const [file, text, want] of cases) {
    const r = check({ ...clean, [file]: text });
    assert.equal(r.status, 1, `${file}: ${r.out}`);
    assert.match(r.out, want);
  }
});
