// Which browser views are alive for which cell, for the life of the page: a cell taken off
// the screen and shown again takes its living views over instead of creating new ones.
const aliveByPrefix = new Map<string, Set<string>>();
// Views whose creation is under way: already wanted, not yet alive.
const creating = new Set<string>();

export function markCreating(label: string, on: boolean): void {
  if (on) creating.add(label);
  else creating.delete(label);
}

/** Whether a cell or node holds the view: alive for a prefix, or being created. */
export function isHeld(label: string): boolean {
  if (creating.has(label)) return true;
  for (const set of aliveByPrefix.values()) if (set.has(label)) return true;
  return false;
}

export function markAlive(prefix: string, label: string): void {
  let set = aliveByPrefix.get(prefix);
  if (!set) aliveByPrefix.set(prefix, (set = new Set()));
  set.add(label);
}

export function markDead(prefix: string, label: string): void {
  const set = aliveByPrefix.get(prefix);
  if (!set) return;
  set.delete(label);
  if (set.size === 0) aliveByPrefix.delete(prefix);
}

/** A copy of the prefix's living labels. */
export function getAlive(prefix: string): Set<string> {
  return new Set(aliveByPrefix.get(prefix) ?? []);
}

/** Forgets the prefix and answers the labels it had. */
export function dropPrefix(prefix: string): string[] {
  const set = aliveByPrefix.get(prefix);
  aliveByPrefix.delete(prefix);
  return set ? [...set] : [];
}
