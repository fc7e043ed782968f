import './app/immediate';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import 'virtual:theme-blocks.css';
import './agents/provide';
import { App } from './app/App';
import { initFocusRestore } from './app/focusRestore';
import { initSysmonControl } from './app/sysmon';
import { initQuietCaret } from './terminal/quietCaret';
import { installSettingsScreen, preloadSettingsPage } from './settings/load';
import { installAgentSettings } from './agents/settings/install';
import { installVaultSettings } from './vault/install';
import { installStudio } from './studio/install';
import { installUpdates } from './update/install';
import { afterFirstFrame } from './app/firstFrame';
import { useSettingsStore } from './app/settingsStore';
import { loadLanguage } from './i18n';
import { loadTerminalView } from './terminal/XTerminal';
import './browser';
import { installPinnedStudios } from './studio/pinnedStudio';
import './files/install';
import './kanban/install';
import { recordPageHoldings, takeOverPageHoldings } from './app/pageHoldings';
import { useAppStore } from './app/appStore';
import { windowAgentSessions } from './app/agentSessions';

// The window's stores exist once App's module has loaded: the pins are read and the
// application store has its initial state (a handed-over workspace, the pins, or the first one).
void takeOverPageHoldings(() => windowAgentSessions(useAppStore.getState()));
useAppStore.subscribe(recordPageHoldings);
initSysmonControl();
initFocusRestore();
initQuietCaret();
installSettingsScreen();
installAgentSettings();
installVaultSettings();
installStudio();
installPinnedStudios();
installUpdates();

// The first render shows the stored language's texts: a language other than English is loaded first.
// It is rendered at once rather than in a later task, so that nothing the web view queues
// meanwhile comes before the first screen.
void loadLanguage(useSettingsStore.getState().language).then(() => {
  const root = createRoot(document.getElementById('root')!);
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
});

// What the first screen does not need is loaded once it is drawn: the settings page, the
// terminal widget (so that the first terminal opens without waiting for it) and, only in a page
// driven by WebDriver (test builds of the host), the test hooks.
afterFirstFrame(() => {
  preloadSettingsPage();
  void loadTerminalView().catch(() => {});
  if (navigator.webdriver) {
    void import('./app/testHooks');
    void import('./terminal/testMount');
  }
});
