import { describe, expect, it } from 'vitest';
import { unreadableRefsNotice } from './graphNotice';

describe('unreadableRefsNotice', () => {
  it('names every reference left out, and says nothing when none was', () => {
    expect(unreadableRefsNotice(undefined)).toBeNull();
    expect(unreadableRefsNotice([])).toBeNull();
    expect(unreadableRefsNotice(['refs/heads/broken'])).toBe('Not shown: refs/heads/broken, whose commit cannot be read.');
    expect(unreadableRefsNotice(['refs/heads/a', 'refs/tags/v1'])).toBe(
      'Not shown: refs/heads/a, refs/tags/v1, whose commits cannot be read.',
    );
  });
});
