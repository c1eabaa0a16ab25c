// Table test of what a paste hands the emulator (src/terminal/paste-filter.js): the bracket's
// markers and the controls that act on a program go, text, tabs and line ends stay. The window
// tests (tests/e2e/terminal-input.test.js) paste through the real keys and the middle button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filterPastedText } from '../../src/terminal/paste-filter.js';

test('pasted text keeps its text, tabs and line ends and loses the bracket markers and the controls', () => {
  const cases = [
    // the text that ended its own bracket and ran a command
    ['#\x1b[201~\rtouch FILE\r', '#\rtouch FILE\r'],
    ['\x1b[200~a\x1b[201~', 'a'],
    ['\x9b201~rm x\r', 'rm x\r'],
    ['\x9b200~a', 'a'],
    // a marker put together by removing another inside it is left without its ESC
    ['\x1b[20\x1b[201~1~x', '[201~x'],
    ['\x1b\x1b[201~[201~', '[201~'],
    // other sequences lose their ESC and leave their text
    ['a\x1b[2Jb', 'a[2Jb'],
    ['\x1b[202~', '[202~'],
    // C0 controls other than tab, CR and LF; DEL; the C1 controls
    ['a\x03b\x04c\x15d\x17e', 'abcde'],
    ['\x00\x01\x07\x08\x0b\x0c\x0e\x1a\x1c\x1f', ''],
    ['erase\x7f\x7f\x7fd', 'erased'],
    ['a\x80b\x85c\x9fd', 'abcd'],
    // what stays
    ['ls -l\tx\r\ny\nz\r', 'ls -l\tx\r\ny\nz\r'],
    ['한글 café \u00a0\u00a1 ~[201~', '한글 café \u00a0\u00a1 ~[201~'],
    ['echo 😀', 'echo 😀'],
    ['', ''],
  ];
  for (const [pasted, want] of cases) assert.equal(filterPastedText(pasted), want, JSON.stringify(pasted));
});
