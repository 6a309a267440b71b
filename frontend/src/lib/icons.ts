// The page's line icons: each is a list of SVG path drawings in a 24 x 24 box,
// stroked (never filled) in the current text colour.

const circle = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

const dot = (cx: number, cy: number) => circle(cx, cy, 1);

export const ICONS = {
  download: ['M12 3v12', 'M7 10l5 5 5-5', 'M4 17v3h16v-3'],
  cloud: ['M7 18h10a4 4 0 0 0 .6-7.96A6 6 0 0 0 6.2 9.1 4.5 4.5 0 0 0 7 18z'],
  'more-horizontal': [dot(5, 12), dot(12, 12), dot(19, 12)],
  sliders: ['M4 6h10', 'M18 6h2', 'M4 12h4', 'M12 12h8', 'M4 18h12', circle(16, 6, 2), circle(10, 12, 2), circle(18, 18, 2)],
  clock: [circle(12, 12, 9), 'M12 7v5l3 2'],
  github: [
    'M9 19c-4 1.3-4-2-6-2.5',
    'M15 21v-3.4a3 3 0 0 0-.8-2.3c2.8-.3 5.8-1.4 5.8-6.2a4.8 4.8 0 0 0-1.3-3.3 4.5 4.5 0 0 0-.1-3.3s-1.1-.3-3.5 1.3a12 12 0 0 0-6.2 0C6.3 2.2 5.2 2.5 5.2 2.5a4.5 4.5 0 0 0-.1 3.3A4.8 4.8 0 0 0 3.8 9.1c0 4.8 3 5.9 5.8 6.2a3 3 0 0 0-.8 2.3V21',
  ],
  gitlab: ['M12 21l-9-6.5 2.5-10 2.6 7h7.8l2.6-7 2.5 10z'],
  shield: ['M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z'],
  globe: [circle(12, 12, 9), 'M3 12h18', 'M12 3c2.5 2.7 3.8 5.7 3.8 9s-1.3 6.3-3.8 9c-2.5-2.7-3.8-5.7-3.8-9S9.5 5.7 12 3z'],
  'alert-triangle': ['M12 3.5L2.5 20h19z', 'M12 10v4.5', 'M12 17.5v.01'],
  'check-circle': [circle(12, 12, 9), 'M8 12.5l2.8 2.8L16.5 9.5'],
  'panel-bottom': ['M4 4h16v16H4z', 'M4 15h16'],
  maximize: ['M9 4H4v5', 'M15 4h5v5', 'M20 15v5h-5', 'M4 15v5h5'],
  minimize: ['M4 9h5V4', 'M20 9h-5V4', 'M15 20v-5h5', 'M9 20v-5H4'],
  code: ['M8 7l-5 5 5 5', 'M16 7l5 5-5 5'],
  'git-compare': [circle(6, 6, 2.5), circle(18, 18, 2.5), 'M13 6h3a2 2 0 0 1 2 2v7.5', 'M6 8.5V16a2 2 0 0 0 2 2h3', 'M15 3l-2 3 2 3', 'M9 15l2 3-2 3'],
  'git-pull-request': [circle(6, 6, 2.5), circle(6, 18, 2.5), circle(18, 18, 2.5), 'M6 8.5v7', 'M18 15.5V9a3 3 0 0 0-3-3h-4', 'M13 3l-2 3 2 3'],
  'git-merge': [circle(6, 6, 2.5), circle(6, 18, 2.5), circle(18, 12, 2.5), 'M6 8.5v7', 'M6 8.5c0 2 2 3.5 4 3.5h5.5'],
  'external-link': ['M14 4h6v6', 'M20 4l-9 9', 'M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5'],
  refresh: ['M20 5v5h-5', 'M4 19v-5h5', 'M5.5 9a7 7 0 0 1 12.3-1.6L20 10', 'M18.5 15a7 7 0 0 1-12.3 1.6L4 14'],
  submodule: ['M4 4h16v16H4z', 'M9 9h6v6H9z'],
  worktree: ['M12 21V9', 'M12 13l-5-4', 'M12 11l5-4', circle(7, 6, 2.5), circle(17, 5, 2.5), 'M8 21h8'],
  lock: ['M5 11h14v10H5z', 'M8 11V7a4 4 0 0 1 8 0v4'],
  unlock: ['M5 11h14v10H5z', 'M8 11V7a4 4 0 0 1 7.7-1.5'],
  terminal: ['M4 17l6-6-6-6', 'M12 19h8'],
  'alert-circle': [circle(12, 12, 9), 'M12 7.5v5.5', 'M12 16.5v.01'],
  info: [circle(12, 12, 9), 'M12 11v5.5', 'M12 7.5v.01'],
  fetch: ['M12 4v11', 'M8 11l4 4 4-4', 'M5 20h14'],
  pull: ['M12 3v13', 'M7 11l5 5 5-5', 'M4 20h16'],
  push: ['M12 20V7', 'M7 12l5-5 5 5', 'M4 4h16'],
  stash: ['M3 8l2-4h14l2 4', 'M3 8v11h18V8', 'M3 8h6a3 3 0 0 0 6 0h6'],
  branch: [circle(6, 5, 2.5), circle(6, 19, 2.5), circle(18, 7, 2.5), 'M6 7.5v9', 'M18 9.5c0 4-4 4.5-10.3 7.9'],
  tag: ['M3 12V3h9l9 9-9 9z', dot(7.5, 7.5)],
  undo: ['M9 14L4 9l5-5', 'M4 9h10.5a5.5 5.5 0 0 1 0 11H11'],
  settings: [
    circle(12, 12, 3),
    'M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z',
  ],
  search: [circle(11, 11, 7), 'M16 16l5 5'],
  close: ['M6 6l12 12', 'M18 6L6 18'],
  plus: ['M12 5v14', 'M5 12h14'],
  folder: ['M3 6a1 1 0 0 1 1-1h5l2 2.5h9a1 1 0 0 1 1 1V18a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'],
  commit: [circle(12, 12, 3.5), 'M3 12h5.5', 'M15.5 12H21'],
  file: ['M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8z', 'M14 3v5h5'],
  remote: [circle(12, 12, 9), 'M3.5 9h17', 'M3.5 15h17', 'M12 3a14 14 0 0 1 0 18', 'M12 3a14 14 0 0 0 0 18'],
  check: ['M5 12.5l4.5 4.5L19 7.5'],
  'chevron-down': ['M6 9l6 6 6-6'],
  'chevron-right': ['M9 6l6 6-6 6'],
  'chevron-up': ['M6 15l6-6 6 6'],
  command: ['M9 9V6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z'],
  copy: ['M9 9h11v11H9z', 'M5 15H4V4h11v1'],
  edit: ['M4 20h4L19 9l-4-4L4 16z', 'M13.5 6.5l4 4'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v5', 'M14 11v5'],
  home: ['M3 11l9-7 9 7', 'M5 9.5V20h5v-6h4v6h5V9.5'],
  user: [circle(12, 8, 4), 'M4 21a8 8 0 0 1 16 0'],
  key: [circle(7.5, 15.5, 4.5), 'M10.7 12.3L20 3', 'M16 7l3 3', 'M18 5l2 2'],
  star: ['M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z'],
} satisfies Record<string, string[]>;

export type IconName = keyof typeof ICONS;

export const ICON_NAMES = Object.keys(ICONS) as IconName[];

/** The drawing of a named icon; an unknown name draws nothing. */
export function iconPaths(name: string): string[] {
  return Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name as IconName] : [];
}
