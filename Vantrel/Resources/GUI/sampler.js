// The sampler page: lists the processes the viewer may sample and the threads of the chosen one, and starts a
// sampling session through the viewer's REST interface ("/appinfo", "/processes", "/processes/<pid>/threads",
// "/session"). Plain ES2017 so that WebKitGTK and Chromium both run it as it is.
'use strict';

// The JSON body of POST "/session". Every key is sent every time, so that the server's own defaults never decide.
function buildSessionRequest(pid, threadIDs, foldRecursions, sampleRateHz) {
    return {
        pid: Number(pid),
        threadIDs: threadIDs.map(Number),
        foldRecursions: Boolean(foldRecursions),
        sampleRateHz: Number(sampleRateHz),
    };
}

// CPU share (0 to 1) as a percentage with one decimal.
function formatCpu(share) {
    const value = typeof share === 'number' && isFinite(share) ? share : 0;
    return (value * 100).toFixed(1) + ' %';
}

(function () {
    const sessionPollMs = 1000;

    let selectedPid = null;
    let starting = false;

    function byId(id) {
        return document.getElementById(id);
    }

    function showMessage(text, kind) {
        const message = byId('message');
        message.textContent = text;
        message.className = kind || '';
    }

    function cell(text, className) {
        const td = document.createElement('td');
        td.textContent = text;
        if (className) {
            td.className = className;
        }
        return td;
    }

    async function getJson(path) {
        const response = await fetch(path, { cache: 'no-store' });
        const text = await response.text();
        if (!response.ok) {
            throw new Error(text || response.status + ' ' + response.statusText);
        }
        return text === '' ? null : JSON.parse(text);
    }

    async function loadAppInfo() {
        try {
            const info = await getJson('/appinfo');
            if (info && info.name) {
                byId('app-name').textContent = info.name + ' Sampler';
                document.title = info.name + ' Sampler';
            }
            byId('app-version').textContent = info && info.version ? 'Version ' + info.version : '';
        } catch (error) {
            showMessage(error.message, 'error');
        }
    }

    function updateStartButton() {
        byId('start').disabled = selectedPid === null || starting;
    }

    function checkedThreadIDs() {
        const boxes = document.querySelectorAll('#threads tbody input[type="checkbox"]');
        return Array.prototype.filter.call(boxes, (box) => box.checked).map((box) => Number(box.value));
    }

    function updateThreadHint() {
        const hint = byId('thread-hint');
        if (selectedPid === null) {
            hint.textContent = 'Pick a process.';
            return;
        }
        const count = checkedThreadIDs().length;
        hint.textContent = count === 0 ? 'No thread checked: every thread is sampled, new ones too.'
                                       : count + (count === 1 ? ' thread' : ' threads') + ' checked.';
    }

    // Hides the process rows whose name and pid both lack the filter text.
    function applyProcessFilter() {
        const filter = byId('process-filter').value.trim().toLowerCase();
        for (const row of document.querySelectorAll('#processes tbody tr')) {
            const name = row.firstChild.textContent.toLowerCase();
            row.hidden = filter !== '' && name.indexOf(filter) < 0 && row.dataset.pid.indexOf(filter) < 0;
        }
    }

    function renderProcesses(processes) {
        const body = document.querySelector('#processes tbody');
        body.textContent = '';
        let selectedStillThere = false;
        for (const process of processes || []) {
            const row = document.createElement('tr');
            row.dataset.pid = String(process.pid);
            row.appendChild(cell(process.name, 'name'));
            row.appendChild(cell(String(process.pid), 'num'));
            row.appendChild(cell(formatCpu(process.cpu), 'num'));
            if (process.inapt) {
                row.classList.add('inapt');
                row.setAttribute('aria-disabled', 'true');
                row.title = 'This process cannot be sampled';
            } else {
                row.tabIndex = 0;
                row.addEventListener('click', () => selectProcess(process.pid, process.name));
                row.addEventListener('keydown', (event) => {
                    if (event.key === 'Enter' || event.key === ' ') {
                        event.preventDefault();
                        selectProcess(process.pid, process.name);
                    }
                });
                if (process.pid === selectedPid) {
                    row.classList.add('selected');
                    selectedStillThere = true;
                }
            }
            body.appendChild(row);
        }
        applyProcessFilter();
        if (selectedPid !== null && !selectedStillThere) {
            clearSelection();
        }
    }

    async function loadProcesses() {
        try {
            renderProcesses(await getJson('/processes'));
        } catch (error) {
            showMessage(error.message, 'error');
        }
    }

    function clearSelection() {
        selectedPid = null;
        byId('thread-title').textContent = 'Threads';
        document.querySelector('#threads tbody').textContent = '';
        byId('all-threads').checked = false;
        byId('refresh-threads').disabled = true;
        updateThreadHint();
        updateStartButton();
    }

    function renderThreads(threads) {
        const previouslyChecked = new Set(checkedThreadIDs());
        const body = document.querySelector('#threads tbody');
        body.textContent = '';
        for (const thread of threads || []) {
            const row = document.createElement('tr');
            const box = document.createElement('input');
            box.type = 'checkbox';
            box.value = String(thread.tid);
            box.checked = previouslyChecked.has(thread.tid);
            box.addEventListener('change', updateThreadHint);
            const boxCell = document.createElement('td');
            boxCell.className = 'check';
            boxCell.appendChild(box);
            row.appendChild(boxCell);
            row.appendChild(cell(thread.name, 'name'));
            row.appendChild(cell(formatCpu(thread.cpu), 'num'));
            row.appendChild(cell(thread.location, 'name'));
            row.title = 'Thread ' + thread.tid;
            body.appendChild(row);
        }
        updateThreadHint();
    }

    async function loadThreads() {
        if (selectedPid === null) {
            return;
        }
        const pid = selectedPid;
        try {
            const threads = await getJson('/processes/' + pid + '/threads');
            if (pid === selectedPid) {
                renderThreads(threads);
            }
        } catch (error) {
            showMessage(error.message, 'error');
        }
    }

    function selectProcess(pid, name) {
        if (pid !== selectedPid) {
            document.querySelector('#threads tbody').textContent = '';
            byId('all-threads').checked = false;
        }
        selectedPid = pid;
        for (const row of document.querySelectorAll('#processes tbody tr')) {
            row.classList.toggle('selected', row.dataset.pid === String(pid));
        }
        byId('thread-title').textContent = 'Threads of ' + name + ' (' + pid + ')';
        byId('refresh-threads').disabled = false;
        showMessage('', '');
        updateStartButton();
        loadThreads();
    }

    async function startSession() {
        if (selectedPid === null || starting) {
            return;
        }
        const request = buildSessionRequest(selectedPid, checkedThreadIDs(), byId('fold-recursions').checked,
                                            byId('sample-rate').value);
        starting = true;
        updateStartButton();
        showMessage('Starting...', '');
        try {
            const response = await fetch('/session', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify(request),
            });
            const text = await response.text();
            if (response.ok) {
                showMessage('Sampling started.', 'ok');
            } else {
                showMessage(text || response.status + ' ' + response.statusText, 'error');
            }
        } catch (error) {
            showMessage(error.message, 'error');
        } finally {
            starting = false;
            updateStartButton();
            pollSession();
        }
    }

    async function pollSession() {
        const state = byId('session-state');
        try {
            const session = await getJson('/session');
            if (session && session.active) {
                state.textContent = 'Sampling: ' + session.uptime + ' s, ' + session.numSamples + ' samples, ' +
                                    session.numThreads + (session.numThreads === 1 ? ' thread' : ' threads');
                state.className = 'session-active';
            } else {
                state.textContent = 'No sampling session';
                state.className = 'session-idle';
            }
        } catch (error) {
            state.textContent = 'Session state unknown';
            state.className = 'session-idle';
        }
    }

    function setUp() {
        if (!byId('processes')) {
            return;
        }
        byId('refresh-processes').addEventListener('click', loadProcesses);
        byId('process-filter').addEventListener('input', applyProcessFilter);
        byId('refresh-threads').addEventListener('click', loadThreads);
        byId('start').addEventListener('click', startSession);
        byId('all-threads').addEventListener('change', (event) => {
            for (const box of document.querySelectorAll('#threads tbody input[type="checkbox"]')) {
                box.checked = event.target.checked;
            }
            updateThreadHint();
        });
        loadAppInfo();
        loadProcesses();
        pollSession();
        setInterval(pollSession, sessionPollMs);
    }

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', setUp);
    } else {
        setUp();
    }
})();
