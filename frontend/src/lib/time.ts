// Time texts. Times from the back end are whole Unix seconds.
import { readable } from 'svelte/store';

export const nowSeconds = () => Math.floor(Date.now() / 1000);

/**
 * The current time in Unix seconds, ticking every 60 seconds: relative time
 * texts read it so that they age while the page stays open.
 */
export const clock = readable(nowSeconds(), (set) => {
  set(nowSeconds());
  const timer = setInterval(() => set(nowSeconds()), 60_000);
  return () => clearInterval(timer);
});

let dateTimeFormat: Intl.DateTimeFormat | undefined;

/** Date and time in the user's locale: year, short month, day, two-digit hour and minute. */
export function formatDateTime(time: number): string {
  // One formatter for all: building one per call (as toLocaleString does)
  // costs about 2 ms in the web view, which lists of rows pay many times.
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return dateTimeFormat.format(new Date(time * 1000));
}

/** "just now", "<m> min ago", "<h> h <r> min ago" within the last day; the absolute form otherwise. */
export function formatRelativeTime(time: number, now: number): string {
  const d = now - time;
  if (d < 0 || d >= 86_400) return formatDateTime(time);
  if (d < 60) return 'just now';
  const m = Math.floor(d / 60);
  if (m < 60) return `${m} min ago`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} h ago` : `${h} h ${r} min ago`;
}

let shortDateFormat: Intl.DateTimeFormat | undefined;

/**
 * The short form of a commit time for a narrow column: within the last day
 * and when `relative`, "just now", "<m> min ago" or "<h> h ago"; otherwise
 * the numeric date in the user's locale ("11/15/23").
 */
export function formatCompactTime(time: number, now: number, relative: boolean): string {
  const d = now - time;
  if (relative && d >= 0 && d < 86_400) {
    if (d < 60) return 'just now';
    if (d < 3600) return `${Math.floor(d / 60)} min ago`;
    return `${Math.floor(d / 3600)} h ago`;
  }
  shortDateFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'short' });
  return shortDateFormat.format(new Date(time * 1000));
}

/** When a recent repository was opened, in whole days: "today", "yesterday", "<n> days ago" or a date. */
export function recentWhen(lastOpened: number, now: number): string {
  const days = Math.floor((now - lastOpened) / 86_400);
  if (days === 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days >= 2 && days <= 29) return `${days} days ago`;
  return new Date(lastOpened * 1000).toLocaleDateString();
}
