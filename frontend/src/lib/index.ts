// The helpers every part of the page shares.
export { invoke, listen, type UnlistenFn } from './ipc';
export { errorText } from './errors';
export { readStorage, readStorageJson, writeStorage } from './storage';
export {
  clonePreviewPath,
  joinRepoPath,
  repoDisplayName,
  repoNameFromUrl,
  separatorOf,
  shortenPath,
  trimTrailingSeparators,
} from './paths';
export { confirmAction, copyText, openRepoFile, revealRepoFile } from './files';
export {
  computePopupPlacement,
  popupPlacement,
  type PopupAnchor,
  type PopupOptions,
  type PopupPlacement,
} from './popup';
export { hostFromRemoteUrl, providerForHost, providerForRemote, providerForRemotes } from './hosting';
export { initialsOf, nameColour } from './avatar';
export { clock, formatDateTime, formatRelativeTime, nowSeconds, recentWhen } from './time';
export { collapseTrackedRefs, refTooltip, type RefBadge } from './refs';
export { redactUrl } from './redact';
export { ICON_NAMES, iconPaths, type IconName } from './icons';
export { default as Icon } from './Icon.svelte';
export { default as Modal } from './Modal.svelte';
export {
  activityLog,
  ActivityLog,
  MAX_ACTIVITY_ENTRIES,
  type ActivityEntry,
  type CommandHandle,
} from './activity.svelte';
export { describeRepoCommand, type CommandDescription } from './describe';
export type * from './types';
export { default as Splitter } from './Splitter.svelte';
