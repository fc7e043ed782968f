// The scissors button that starts a snip of a browser page.
import { memo, useState } from 'react';
import { useTranslation } from '../i18n';
import { ScissorsIcon } from '../app/icons';

export const BrowserSnipButton = memo(function BrowserSnipButton({
  onClick,
  disabled,
  accent = '#9ca3af',
}: {
  onClick: () => void;
  disabled: boolean;
  accent?: string;
}) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const lit = hover && !disabled;
  // The press stays here, so the cell's header does not start a drag; the wrapper catches it
  // also while the button is disabled (a disabled button's own handlers do not run).
  return (
    <span style={{ display: 'contents' }} onMouseDown={(e) => e.stopPropagation()}>
      <button
        type="button"
        data-snip-button
        title={t('browser.snip.tooltip')}
        aria-label={t('browser.snip.tooltip')}
        disabled={disabled}
        onClick={(e) => {
          e.stopPropagation();
          if (!disabled) onClick();
        }}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        style={{
          width: 18,
          height: 18,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: lit ? `${accent}33` : 'transparent',
          border: 'none',
          borderRadius: 3,
          padding: 0,
          flexShrink: 0,
          lineHeight: 1,
          color: lit ? '#fff' : accent,
          opacity: disabled ? 0.4 : 1,
          cursor: disabled ? 'not-allowed' : 'default',
          transition: 'background 0.1s, color 0.1s',
        }}
      >
        <ScissorsIcon size={13} />
      </button>
    </span>
  );
});
