// ESLint for the page's modules, the node tests and the benchmarks: the recommended rules (faults
// such as undefined names, unused variables, unreachable code) and the globals each runs with.
// Layout is Prettier's (.prettierrc.json), so no rule here is about style.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['src/assets/', 'node_modules/', 'build*/', 'test-artifacts/'] },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // `_` names a value that is taken but not used (a caught error, a skipped argument).
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' }],
      // The file browser matches the control characters in file names on purpose (it shows them
      // as signs and refuses them in plans).
      'no-control-regex': 'off',
      // Faults beyond the recommended set: a name that hides an outer one (a parameter named like
      // an imported helper makes the helper's calls in that function fail), "${id}" in a quoted
      // page script (which sends the text as it is), a map or filter callback that forgets to
      // return, x === x, a loop whose condition never changes or whose body always leaves it.
      'no-shadow': ['error', { allow: ['_'] }],
      'no-template-curly-in-string': 'error',
      'array-callback-return': 'error',
      'no-self-compare': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-unreachable-loop': 'error',
    },
  },
  // The page: ES modules in the WebKitGTK window; the emulator's scripts put their classes on window.
  { files: ['src/**/*.js'], languageOptions: { sourceType: 'module', globals: globals.browser } },
  // The pure helpers' table tests: ES modules under node.
  { files: ['tests/**/*.mjs'], languageOptions: { sourceType: 'module', globals: globals.node } },
  // The end-to-end tests, benchmarks and scripts: CommonJS under node. What they run in the page
  // is text (WebDriver scripts), which no rule here reads.
  {
    files: ['tests/**/*.js', 'bench/**/*.js', 'scripts/check-page-imports', 'scripts/check-page-state'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
];
