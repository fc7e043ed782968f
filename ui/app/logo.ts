// The white product logo, drawn for dark backgrounds (light themes invert it where shown).
import logoWhite from '../../assets/logo-white.svg';

export { logoWhite };
