import { describe, expect, it } from 'vitest';
import { ActivityLog } from './activity.svelte';
import { errorText } from './errors';
import { keptText, plainText, shortError } from './output';

const ESC = '\x1b';

describe('terminal output as plain text', () => {
  it.each([
    ['git clearing the line before its last word', `Rebasing (1/1)\r${ESC}[KSuccessfully rebased and updated refs/heads/main.\n`, 'Successfully rebased and updated refs/heads/main.\n'],
    ['colours', `${ESC}[1;31merror:${ESC}[m bad ${ESC}[38;5;208mthing${ESC}[0m`, 'error: bad thing'],
    ['a progress line redrawn', 'Receiving objects:  50% (1/2)\rReceiving objects: 100% (2/2), done.\nResolving deltas: 100%', 'Receiving objects: 100% (2/2), done.\nResolving deltas: 100%'],
    ['a line cleared with blanks after its redraw', 'Counting: 10%\rCounting: 100%, done.\r              \rnext', 'next'],
    ['a carriage return at the end of the last writing', 'Counting: 100%, done.\r', 'Counting: 100%, done.'],
    ['line breaks written as CR LF', 'one\r\ntwo\r\n', 'one\ntwo\n'],
    ['an OSC title ended by BEL and a hyperlink ended by ST', `${ESC}]0;title\x07see ${ESC}]8;;http://x${ESC}\\link${ESC}]8;;${ESC}\\`, 'see link'],
    ['charset and cursor-save codes', `${ESC}(Bplain${ESC}7 text${ESC}8`, 'plain text'],
    ['stray controls; tabs and line breaks stay', 'a\x00b\x07c\x08\td\x7f\ne\x9b', 'abc\td\ne'],
    ['an unfinished escape at the end', `done${ESC}[`, 'done'],
    ['plain text unchanged', 'Already up to date.\n\tfile a.txt', 'Already up to date.\n\tfile a.txt'],
  ])('%s', (_name, text, want) => {
    expect(plainText(text)).toBe(want);
  });

  it('the log keeps the output and the error of an entry as plain text', () => {
    const log = new ActivityLog(() => 0);
    log.startCommand({ title: 'Pull' }).complete(`\r${ESC}[KSuccessfully rebased and updated refs/heads/main.`);
    log.startCommand({ title: 'Push' }).fail(`${ESC}[31mfatal:${ESC}[m refused`, undefined, false);
    expect(log.entries.map((e) => e.output ?? e.error)).toEqual(['fatal: refused', 'Successfully rebased and updated refs/heads/main.']);
  });
});

describe('error texts of any size', () => {
  const huge = `<!DOCTYPE html>\n<html>\n${'<div>filler</div>\n'.repeat(1_500_000)}</html>\n`;
  const oneLine = 'x'.repeat(26 * 1024 * 1024);

  it.each([
    ['a 26 MB web page', huge],
    ['a 26 MB line', oneLine],
  ])('%s is kept bounded and shown as a few short lines', (_name, text) => {
    const kept = errorText(new Error(text));
    expect(kept.length).toBeLessThan(250_000);
    const shown = shortError(text);
    expect(shown.split('\n').length).toBeLessThanOrEqual(4);
    expect(shown.length).toBeLessThan(1300);
  });

  it('keeps the first lines and the last, and says how many it left out', () => {
    const text = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`).join('\n');
    expect(shortError(text)).toBe('line 1\nline 2\n… 7 more lines …\nline 10');
    expect(keptText(text)).toBe(text);
  });

  it('leaves blank lines out of the few it shows', () => {
    expect(shortError('Committer identity unknown\n\n*** Please tell me who you are.\n\n  git config\n\nfatal: no email')).toBe(
      'Committer identity unknown\n*** Please tell me who you are.\n  git config\nfatal: no email',
    );
  });

  it('leaves a short text as it is', () => {
    expect(shortError('fatal: not a git repository')).toBe('fatal: not a git repository');
  });
});
