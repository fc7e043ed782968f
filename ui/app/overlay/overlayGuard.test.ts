// Native browser views are drawn above the page: whatever floats over the page must publish a
// web-view cover, which it gets by opening through the modal trap or the popover hook (or, for
// overlays that are neither, the cover hook itself). This finds floating parts that do not.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const FLOATING = /role="(dialog|alertdialog|menu|listbox|tooltip)"|aria-modal|position: 'fixed'|createPortal\(/;
const COVERED = /useModalFocus\(|usePopover\(|useWebviewCover\(/;

// Floating parts that need no cover of their own, and why.
const EXEMPT: Record<string, string> = {
  'ui/app/modalStyles.ts': 'the backdrop style of the modal dialogs, which cover themselves',
  'ui/app/titlebar/WindowResizeHandles.tsx': 'invisible bands along the window edges, above the title bar',
  'ui/browser/toolbarExtras.tsx': 'hosts the snip overlay, which covers itself',
  'ui/files/ExplorerGridSide.tsx': 'the drag label and the resize layer follow the pointer, which never lies over a view',
  'ui/kanban/KanbanCell.tsx': 'the dragged card follows the pointer, which never lies over a view',
  'ui/studio/CanvasScreen.tsx': 'the selection box and the drop hint follow the pointer on the canvas',
  'ui/terminal/testMount.tsx': 'test support',
};

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe('overlays over the page', () => {
  it('each floating part of the page is covered against browser views', () => {
    const root = process.cwd();
    const uncovered = sources(join(root, 'ui'))
      .map((path) => relative(root, path).split('\\').join('/'))
      .filter((rel) => !(rel in EXEMPT))
      .filter((rel) => {
        const text = readFileSync(join(root, rel), 'utf8');
        return FLOATING.test(text) && !COVERED.test(text);
      });
    expect(uncovered).toEqual([]);
  });
});
