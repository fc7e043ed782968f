import { fireEvent, render, screen } from '@testing-library/react';
import { CHANGELOG, compareVersions, entriesSince, formatDate } from './changelog';
import { ChangelogOverlay } from './ChangelogOverlay';

describe('compareVersions', () => {
  it.each([
    ['2.7', '2.7.0', 0],
    ['2.10.0', '2.9.9', 1],
    ['2.9.9', '2.10.0', -1],
    ['7rc', '7', 0],
    ['beta', '0', 0],
    ['1.beta.2', '1.0.1', 1],
    ['2.5.1', '2.5.1', 0],
  ])('%s against %s', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe('entriesSince', () => {
  it.each([
    [null, []],
    ['', []],
    ['2.5.1', ['2.7.0']],
    ['2.4.0', ['2.7.0', '2.5.1']],
    ['2.3.0', ['2.7.0', '2.5.1', '2.4.0']],
    ['2.8.0', []],
  ])('from %s to 2.7.0', (previous, versions) => {
    expect(entriesSince(previous, '2.7.0').map((e) => e.version)).toEqual(versions);
  });

  it('holds the three releases newest first, each kind once per entry', () => {
    expect(CHANGELOG.map((e) => [e.version, e.date, e.spotlight?.title ?? null])).toEqual([
      ['2.7.0', '2026-08-19', 'Kanban'],
      ['2.5.1', '2026-08-03', 'The Vault'],
      ['2.4.0', '2026-08-03', null],
    ]);
    for (const e of CHANGELOG) expect(new Set(e.sections.map((s) => s.kind)).size).toBe(e.sections.length);
  });
});

it('formatDate writes a long date and leaves a text that is no date as it is', () => {
  expect(formatDate('2026-08-19')).toMatch(/19/);
  expect(formatDate('2026-08-19')).toMatch(/2026/);
  expect(formatDate('someday')).toBe('someday');
});

describe('ChangelogOverlay', () => {
  const since = (v: string) => entriesSince(v, '2.7.0');

  it('one release after an update: the chip from → newest, its date, no entry headings, "Got it"', () => {
    const onClose = vi.fn();
    render(<ChangelogOverlay entries={since('2.5.1')} from="2.5.1" onClose={onClose} />);
    expect(document.querySelector('[data-changelog-chip]')).toHaveTextContent('2.5.1→2.7.0');
    expect(document.querySelector('[data-changelog-subtitle]')).toHaveTextContent(formatDate('2026-08-19'));
    expect(document.querySelectorAll('[data-entry-version]')).toHaveLength(0);
    expect(screen.getByText('What’s new in Quorvale'.replace('’', "'"))).toBeInTheDocument();
    fireEvent.click(screen.getByText('Got it'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('several releases: the count line and a heading per entry; from the About panel: "Close" and no previous version', () => {
    const { unmount } = render(<ChangelogOverlay entries={since('2.4.0')} from="2.4.0" onClose={() => {}} />);
    expect(document.querySelector('[data-changelog-subtitle]')).toHaveTextContent('2 releases since you last opened Quorvale');
    expect([...document.querySelectorAll('[data-entry-version]')].map((e) => e.textContent)).toEqual(['2.7.0', '2.5.1']);
    unmount();
    render(<ChangelogOverlay entries={[...CHANGELOG]} from={null} onClose={() => {}} />);
    expect(document.querySelector('[data-changelog-chip]')).toHaveTextContent(/^2\.7\.0$/);
    expect(document.querySelector('[data-changelog-subtitle]')).toHaveTextContent(formatDate('2026-08-19'));
    expect(document.querySelector('[data-changelog-done]')).toHaveTextContent('Close');
  });

  it('closes on Escape and on a press on the backdrop itself, not on a press that starts in the panel', () => {
    const onClose = vi.fn();
    render(<ChangelogOverlay entries={since('2.5.1')} from="2.5.1" onClose={onClose} />);
    fireEvent.mouseDown(screen.getByRole('dialog'));
    fireEvent.mouseUp(document.querySelector('[data-changelog]')!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('[data-changelog]')!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('draws nothing for no entries', () => {
    const { container } = render(<ChangelogOverlay entries={[]} from="2.7.0" onClose={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});
