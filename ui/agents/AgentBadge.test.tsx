import { render } from '@testing-library/react';
import { AgentBadge } from './AgentBadge';
import { agentLogos } from './logos';
import { agentPresets, presetMap, savedAgentToPreset } from './presets';

function badge(props: Parameters<typeof AgentBadge>[0]) {
  const { container } = render(<AgentBadge {...props} />);
  return container.firstElementChild as HTMLElement;
}

describe('AgentBadge', () => {
  it('draws the logo in the preset colour at 60 % of the size', () => {
    const el = badge({ id: 'cursor', icon: 'Cu', color: '#2468f2', size: 22 });
    const svg = el.querySelector('svg')!;
    expect(svg.getAttribute('data-logo')).toBe('cursor');
    expect(svg.getAttribute('width')).toBe('13');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(el.textContent).toBe('');
    expect(el.style.color).toBe('rgb(36, 104, 242)');
    expect(el.style.width).toBe('22px');
    expect(el.style.flexShrink).toBe('0');
  });

  it.each([
    ['aider', 'ai', '0.583rem'],
    ['terminal', '>_', '0.583rem'],
    ['custom', '>', '0.75rem'],
    ['no-such-preset', 'Q', '0.75rem'],
  ])('shows the letters of %s', (id, icon, fontSize) => {
    const el = badge({ id, icon, color: '#2dd4bf' });
    expect(el.querySelector('svg')).toBeNull();
    expect(el.textContent).toBe(icon);
    expect((el.firstElementChild as HTMLElement).style.fontSize).toBe(fontSize);
  });

  it('shows a saved agent\u2019s letters', () => {
    const p = savedAgentToPreset({ id: 'claude-like-uuid', name: 'x', command: 'x', color: '#ffffff', icon: '' });
    expect(badge({ id: p.id, icon: p.icon, color: p.color }).textContent).toBe('X');
  });

  it('takes its background alpha, border and radius from the properties', () => {
    const el = badge({ icon: 'C', color: '#d97757', bgAlpha: '22', radius: 4, borderWidth: 1, size: 22 });
    const style = el.getAttribute('style')!;
    expect(style).toMatch(/border-radius: 4px/);
    expect(style).toMatch(/border: 1px solid/);
    expect(el.style.background).not.toBe('');
    expect(badge({ icon: 'C', color: '#d97757' }).style.width).toBe('24px');
  });

  it('has a logo for exactly the agents that have one, and the two cell kinds', () => {
    const withLogo = agentPresets.filter((p) => agentLogos[p.id]).map((p) => p.id);
    expect(withLogo).toEqual(
      agentPresets.map((p) => p.id).filter((id) => !['aider', 'terminal', 'custom'].includes(id)),
    );
    expect(presetMap.files).toBeUndefined();
    expect(agentLogos.files).toBeUndefined();
  });
});
