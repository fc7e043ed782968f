// The controls every settings section builds its panels from.
export { Panel, IconBadge } from './Panel';
export { Switch, type SwitchProps } from './Switch';
export { ChoiceRow, ToggleRow, type ChoiceRowProps, type ToggleRowProps } from './rows';
export { Stepper, type StepperProps } from './Stepper';
export { SidebarNavItem, type SidebarNavItemProps } from './SidebarNavItem';
