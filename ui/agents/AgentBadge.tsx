import { memo } from 'react';
import { agentLogos } from './logos';

export interface AgentBadgeProps {
  id?: string;
  icon: string;
  color: string;
  size?: number;
  radius?: number;
  /** Two hexadecimal digits appended to the colour for the background. */
  bgAlpha?: string;
  borderWidth?: number;
}

/** An agent's mark in its colour: the logo when one exists for the id, otherwise its letters. */
export const AgentBadge = memo(function AgentBadge({
  id,
  icon,
  color,
  size = 24,
  radius = 5,
  bgAlpha = '18',
  borderWidth = 1.5,
}: AgentBadgeProps) {
  const logo = id !== undefined && Object.hasOwn(agentLogos, id) ? agentLogos[id] : undefined;
  return (
    <span
      className="agent-badge"
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        flexShrink: 0,
        boxSizing: 'border-box',
        width: size,
        height: size,
        borderRadius: radius,
        background: `${color}${bgAlpha}`,
        border: `${borderWidth}px solid ${color}40`,
        color,
      }}
    >
      {logo ? (
        logo(Math.round(size * 0.6))
      ) : (
        <span
          style={{
            fontWeight: 700,
            letterSpacing: '-0.02em',
            fontSize: Array.from(icon).length >= 2 ? '0.583rem' : '0.75rem',
            lineHeight: 1,
          }}
        >
          {icon}
        </span>
      )}
    </span>
  );
});
