// The task board's file, kanban.json at a project folder's root: its columns and priorities,
// the tolerant reading of cards, the written form, the board's path and new card ids.

export type KanbanPriority = 'low' | 'medium' | 'high' | 'urgent';

export interface KanbanCard {
  id: string;
  title: string;
  description: string;
  priority: KanbanPriority;
  status: string;
}

export interface KanbanColumn {
  id: string;
  label: string;
  color: string;
}

/** The fixed columns; the first is the home of every card whose status names none. */
export const DEFAULT_KANBAN_COLUMNS: readonly KanbanColumn[] = [
  { id: 'backlog', label: 'Backlog', color: 'var(--kanban-col-backlog)' },
  { id: 'in-progress', label: 'In Progress', color: 'var(--kanban-col-in-progress)' },
  { id: 'review', label: 'Review', color: 'var(--kanban-col-review)' },
  { id: 'done', label: 'Done', color: 'var(--kanban-col-done)' },
];

export const KANBAN_PRIORITIES: readonly KanbanPriority[] = ['low', 'medium', 'high', 'urgent'];
export const DEFAULT_PRIORITY: KanbanPriority = 'medium';
export const PRIORITY_META: Readonly<Record<KanbanPriority, { color: string }>> = {
  low: { color: 'var(--kanban-pri-low)' },
  medium: { color: 'var(--kanban-pri-medium)' },
  high: { color: 'var(--kanban-pri-high)' },
  urgent: { color: 'var(--kanban-pri-urgent)' },
};

const COLUMN_IDS = new Set(DEFAULT_KANBAN_COLUMNS.map((c) => c.id));
export const isColumnId = (status: string) => COLUMN_IDS.has(status);

/** The column a card is shown in. */
export function columnOf(status: string): KanbanColumn {
  return DEFAULT_KANBAN_COLUMNS.find((c) => c.id === status) ?? DEFAULT_KANBAN_COLUMNS[0];
}

const isPriority = (v: unknown): v is KanbanPriority => typeof v === 'string' && (KANBAN_PRIORITIES as readonly string[]).includes(v);

/** The card a file's element stands for, or null when it has no usable id. */
export function sanitizeCard(raw: unknown): KanbanCard | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (typeof o.id !== 'string' || o.id === '') return null;
  return {
    id: o.id,
    title: typeof o.title === 'string' ? o.title : '',
    description: typeof o.description === 'string' ? o.description : '',
    priority: isPriority(o.priority) ? o.priority : DEFAULT_PRIORITY,
    status: typeof o.status === 'string' ? o.status : '',
  };
}

/** What a read of kanban.json found. */
export type BoardRead =
  | { kind: 'cards'; cards: KanbanCard[] }
  /** No file, or an empty one: nothing is lost by writing a board over it. */
  | { kind: 'none' }
  /** A file is there but its cards cannot be taken from it. */
  | { kind: 'unreadable'; error: string };

/** Takes the cards out of a board file's text (first of two equal ids wins). */
export function parseBoard(text: string): BoardRead {
  if (text.trim() === '') return { kind: 'none' };
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch (err) {
    return { kind: 'unreadable', error: `kanban.json is not valid JSON (${err instanceof Error ? err.message : String(err)})` };
  }
  const cards = typeof doc === 'object' && doc !== null && !Array.isArray(doc) ? (doc as { cards?: unknown }).cards : undefined;
  if (!Array.isArray(cards)) return { kind: 'unreadable', error: 'kanban.json holds no "cards" list' };
  const seen = new Set<string>();
  const out: KanbanCard[] = [];
  for (const raw of cards) {
    const card = sanitizeCard(raw);
    if (!card || seen.has(card.id)) continue;
    seen.add(card.id);
    out.push(card);
  }
  return { kind: 'cards', cards: out };
}

/** The written form of a card: optional keys left out at their defaults, keys in file order. */
export function serializeCard(card: KanbanCard): Record<string, string> {
  const out: Record<string, string> = { id: card.id, title: card.title };
  if (card.description !== '') out.description = card.description;
  out.status = card.status;
  if (card.priority !== DEFAULT_PRIORITY) out.priority = card.priority;
  return out;
}

/** The whole file's text: 2-space indentation, no final line break. */
export function boardText(cards: readonly KanbanCard[]): string {
  return JSON.stringify({ version: 1, cards: cards.map(serializeCard) }, null, 2);
}

export function sameCards(a: readonly KanbanCard[], b: readonly KanbanCard[]): boolean {
  return (
    a.length === b.length &&
    a.every((c, i) => {
      const d = b[i];
      return c.id === d.id && c.title === d.title && c.description === d.description && c.priority === d.priority && c.status === d.status;
    })
  );
}

const folderBase = (folder: string) => folder.replace(/\/+$/, '');

/** kanban.json in the folder. Names here may hold "\" as an ordinary character, so "/" always joins. */
export function boardPath(folder: string): string {
  return `${folderBase(folder)}/kanban.json`;
}

export function gitignorePath(folder: string): string {
  return `${folderBase(folder)}/.gitignore`;
}

/** Whether a .gitignore text already has a line for the board ("kanban.json" or "/kanban.json"). */
export function gitignoreCovers(text: string): boolean {
  return text.split('\n').some((line) => line.replace(/\r$/, '').trim().replace(/^\/+/, '') === 'kanban.json');
}

/** The .gitignore text with the board's line added. */
export function withGitignoreLine(text: string): string {
  return `${text}${text !== '' && !text.endsWith('\n') ? '\n' : ''}kanban.json\n`;
}

export const ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';
export const ID_LENGTH = 6;
const ID_TRIES = 100;
// Bytes at or above this would make some characters likelier than others.
const BYTE_LIMIT = 256 - (256 % ID_ALPHABET.length);

export type RandomBytes = (n: number) => Uint8Array;
const cryptoBytes: RandomBytes = (n) => crypto.getRandomValues(new Uint8Array(n));

function drawId(random: RandomBytes): string {
  let id = '';
  while (id.length < ID_LENGTH) {
    for (const b of random(ID_LENGTH)) {
      if (b >= BYTE_LIMIT) continue;
      id += ID_ALPHABET[b % ID_ALPHABET.length];
      if (id.length === ID_LENGTH) break;
    }
  }
  return id;
}

/** A new card id not in `taken`: six characters of a–z0–9, or a UUID after 100 collisions. */
export function shortId(taken: ReadonlySet<string>, random: RandomBytes = cryptoBytes, uuid: () => string = () => crypto.randomUUID()): string {
  for (let i = 0; i < ID_TRIES; i++) {
    const id = drawId(random);
    if (!taken.has(id)) return id;
  }
  return uuid().toLowerCase();
}
