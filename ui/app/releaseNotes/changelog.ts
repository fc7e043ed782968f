// The release notes: one entry per release, newest first, and the rules that pick what to show
// after an update.

export type ChangeKind = 'added' | 'improved' | 'fixed' | 'removed';

export interface ChangeItem {
  title: string;
  detail?: string;
}

export interface ChangelogEntry {
  version: string;
  /** yyyy-mm-dd */
  date: string;
  spotlight?: { eyebrow: string; title: string; body: string[] };
  sections: { kind: ChangeKind; items: ChangeItem[] }[];
}

export const CHANGE_KIND_LABEL: Record<ChangeKind, string> = {
  added: 'New',
  improved: 'Improved',
  fixed: 'Fixed',
  removed: 'Removed',
};

export const KIND_COLOR: Record<ChangeKind, string> = {
  added: '#3ecf8e',
  improved: '#a78bfa',
  fixed: '#f5c451',
  removed: '#8b8b8b',
};

export const CHANGELOG: readonly ChangelogEntry[] = [
  {
    version: '2.7.0',
    date: '2026-08-19',
    spotlight: {
      eyebrow: 'New feature',
      title: 'Kanban',
      body: [
        'Agents work best on one clear task at a time, and the list of those tasks usually lives in your head or in a scratch file. A Kanban cell puts it on the grid, next to the agents doing the work.',
        'The board is kept in kanban.json at the root of your project folder, so it travels with the repository, shows up in reviews and is there again the next time you open the folder.',
        'Add one from the + Agent menu or the launcher like any other cell. Drag cards between columns as work moves on; everything is saved as you go.',
      ],
    },
    sections: [
      {
        kind: 'added',
        items: [
          { title: 'Kanban cells', detail: 'A task board per project folder, stored in kanban.json beside your code.' },
          { title: 'Optional .gitignore entry', detail: 'Keep the board out of version control with one switch in Settings.' },
        ],
      },
      {
        kind: 'improved',
        items: [
          { title: 'Faster workspace switching', detail: 'Terminals keep their scrollback and size when you come back to a tab.' },
          { title: 'Clearer status bar', detail: 'Usage meters say when they will start instead of showing an empty gauge.' },
        ],
      },
      {
        kind: 'removed',
        items: [{ title: 'Gemini and Antigravity usage meters', detail: 'Their usage could no longer be read reliably; saved choices are cleaned up on start.' }],
      },
      {
        kind: 'fixed',
        items: [
          { title: 'Tabs renamed to blank text', detail: 'Clearing a tab name and pressing Enter keeps the old name.' },
          { title: 'Pinned folders with a trailing slash', detail: 'The same folder can no longer be pinned twice.' },
        ],
      },
    ],
  },
  {
    version: '2.5.1',
    date: '2026-08-03',
    spotlight: {
      eyebrow: 'New feature',
      title: 'The Vault',
      body: [
        'Agent work leaks keys. They get pasted into prompts, left in .env files the agent can read, and printed to terminals that scroll past anyone looking over your shoulder.',
        'The Vault takes them out of circulation. Add a key once in Settings with the environment variable your agents expect, and every agent you launch afterwards gets it. If a stored key ever shows up in an agent’s output, it is masked before it reaches the screen.',
        'Keys are encrypted on this machine, with the encryption key kept in your operating system’s credential store behind your login. There is no account, and nothing is uploaded.',
      ],
    },
    sections: [
      {
        kind: 'added',
        items: [
          {
            title: 'Keys are hidden in terminal output',
            detail: 'If a stored key ever appears in what an agent prints, Quorvale masks it before it reaches your screen.',
          },
          {
            title: 'Copy a key back whenever you need it',
            detail: 'Keys are never shown on screen again after saving, but one click copies one to your clipboard. It clears itself after 30 seconds.',
          },
          {
            title: 'Lock the Vault with a PIN',
            detail:
              'An optional six-digit PIN covering adding, editing, copying and deleting keys. Agents that are already running keep working, so an unattended session never breaks because you locked up.',
          },
          {
            title: 'Release notes now appear in the app',
            detail: 'This window. It appears once when you restart into a new version, so you can see what changed without leaving Quorvale.',
          },
        ],
      },
    ],
  },
  {
    version: '2.4.0',
    date: '2026-08-03',
    sections: [
      {
        kind: 'added',
        items: [
          { title: 'Pinned workspaces', detail: 'Pin a tab and it opens again, with its agents, every time Quorvale starts.' },
          { title: 'Broadcast to all', detail: 'Type one message into every agent of a workspace from the tab’s menu.' },
        ],
      },
      {
        kind: 'improved',
        items: [
          { title: 'Resizable grid', detail: 'Drag the gaps between cells to give one agent more room; double-click to even them out.' },
          { title: 'Scrollback kept on close', detail: 'What each terminal printed is saved when the window closes.' },
        ],
      },
      {
        kind: 'fixed',
        items: [{ title: 'Keyboard focus after switching windows', detail: 'Coming back to Quorvale puts the cursor back in the terminal you were using.' }],
      },
    ],
  },
];

function parts(version: string): number[] {
  return version.split('.').map((p) => {
    const m = /^\d+/.exec(p);
    return m ? parseInt(m[0], 10) : 0;
  });
}

/** Below, at or above 0 as version a is lower than, equal to or higher than version b. */
export function compareVersions(a: string, b: string): number {
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

/** The entries to offer after moving from `previous` to `current`, newest first; none without a previous version. */
export function entriesSince(previous: string | null | undefined, current: string, entries: readonly ChangelogEntry[] = CHANGELOG): ChangelogEntry[] {
  if (!previous) return [];
  return entries.filter((e) => compareVersions(e.version, previous) > 0 && compareVersions(e.version, current) <= 0);
}

/** An entry's date as a long local date ("19 August 2026"), or the text itself when it is no date. */
export function formatDate(iso: string): string {
  const d = new Date(`${iso}T00:00:00`);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleDateString(undefined, { day: 'numeric', month: 'long', year: 'numeric' });
}
