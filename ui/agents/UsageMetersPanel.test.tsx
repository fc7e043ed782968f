import { fireEvent, render, screen } from '@testing-library/react';
import { useSettingsStore } from '../app/settingsStore';
import { SUPPORT_BADGE, UsageMetersPanel, UsageProviderCard } from './UsageMetersPanel';

vi.mock('../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => false) }));

const card = (id: string) => document.querySelector(`[data-usage-provider="${id}"]`) as HTMLElement;
const meters = () => useSettingsStore.getState().usageMeters;

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ usageMeters: ['claude'], usageDisplayMode: 'used', language: 'en' });
});

describe('UsageMetersPanel', () => {
  it('offers the fully supported providers in order and toggles by appending or removing', () => {
    render(<UsageMetersPanel />);
    const cards = [...document.querySelectorAll('[data-usage-provider]')].map((e) => e.getAttribute('data-usage-provider'));
    expect(cards).toEqual(['claude', 'codex']);
    expect(card('claude').dataset.enabled).toBe('true');
    expect(card('codex').dataset.enabled).toBe('false');
    expect(card('claude').querySelector('[data-support-badge]')!.textContent).toBe('Supported');

    fireEvent.click(card('codex'));
    expect(meters()).toEqual(['claude', 'codex']);
    // A click on the switch toggles once, not once more through the card.
    fireEvent.click(screen.getByRole('switch', { name: 'Claude Code' }));
    expect(meters()).toEqual(['codex']);
    fireEvent.click(card('claude'));
    expect(meters()).toEqual(['codex', 'claude']);
    expect(screen.getByText('Support for Gemini and other providers is coming in a future update.')).toBeInTheDocument();
    expect(screen.getByText('Usage updates every 5 minutes.')).toBeInTheDocument();
  });

  it('switches the display mode and its hint', () => {
    render(<UsageMetersPanel />);
    const hint = () => document.querySelector('[data-usage-mode-hint]')!.textContent;
    expect(hint()).toBe('Bar fills up as you use more of your budget.');
    expect(screen.getByRole('button', { name: 'Show % Used' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Show % Remaining' }));
    expect(useSettingsStore.getState().usageDisplayMode).toBe('remaining');
    expect(hint()).toBe('Bar shows how much budget you have remaining.');
    expect(screen.getByRole('button', { name: 'Show % Used' })).toHaveAttribute('aria-pressed', 'false');
  });
});

describe('UsageProviderCard', () => {
  it('without a preset shows the id and "?", and a disabled card has no switch and ignores clicks', () => {
    const onToggle = vi.fn();
    render(<UsageProviderCard meta={{ id: 'unknown', support: 'none' }} enabled={false} badge={SUPPORT_BADGE.none} onToggle={onToggle} disabled />);
    expect(card('unknown').textContent).toContain('unknown');
    expect(card('unknown').textContent).toContain('?');
    expect(screen.queryByRole('switch')).toBeNull();
    fireEvent.click(card('unknown'));
    expect(onToggle).not.toHaveBeenCalled();
    expect(card('unknown').style.opacity).toBe('0.5');
  });
});
