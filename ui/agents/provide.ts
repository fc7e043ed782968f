// Hands the agent features to the shell when the front end loads.
import { verifyReceived } from '../app/outputInterceptor';
import { provideShellServices } from '../app/services';
import { provideStatusBarParts } from '../app/statusbar/slots';
import { expectResume } from './conversationDetection';
import { conversationRegistry as registry } from './conversationRegistry';
import { validateConversation } from './resumeChoice';
import { UsageMeter } from './UsageMeter';

provideShellServices({
  conversations: {
    expectResume: (sessionId, conversationId) => {
      expectResume(sessionId, conversationId);
      verifyReceived(sessionId);
    },
    validateConversation: (presetId, conversationId, workspaceId, cellIndex, folder, claimed) =>
      validateConversation(presetId, conversationId, workspaceId, cellIndex, folder, claimed),
    register: (entry) => registry.register(entry),
    removeEntriesForWorkspace: (id) => registry.removeEntriesForWorkspace(id),
    pruneStaleEntries: (ids) => registry.pruneStaleEntries(ids),
    load: () => registry.load(),
    saveNow: () => registry.saveNow(),
  },
});

provideStatusBarParts({ UsageMeter });
