-- tvldebug --lsp in headless Neovim's built-in client, set up by the lua block of docs/lsp.md
-- (read out of the document, so that the two cannot drift apart): a mistake marked at its
-- range and another one typed, completion of a GOTO's label, hover on a command, a jump to a
-- label and to a CALLed script, a label's rename, workspace symbols, the scripts that CALL one
-- and its rename, formatting through formatting_sync, a quick fix chosen and applied,
-- signature help. Exits 0 when all hold, 1 with the reason.
local source, dir = os.getenv('TVL_SOURCE_DIR'), os.getenv('TVL_LSP_DIR')

local function check(ok, what)
  if not ok then error(what, 2) end
end

local function wait(what, condition)
  check(vim.wait(10000, condition, 20), 'timed out waiting for ' .. what)
end

local function run()
  local doc = table.concat(vim.fn.readfile(source .. '/docs/lsp.md'), '\n')
  local block = doc:match('```lua\n(.-)```')
  check(block, 'docs/lsp.md has no lua block')
  assert(loadstring(block, 'docs/lsp.md'))()

  vim.fn.writefile({ '; the sub script', 'RETURN' }, dir .. '/SUB.TVL')
  vim.fn.writefile({ '; not open', ':HELPER_LOOP', 'CALL SUB.TVL', 'RETURN' }, dir .. '/OTHER.TVL')
  vim.fn.writefile({ ':TOP', 'GOTO  NOWHERE', 'CALL SUB.TVL', 'GOTO ' }, dir .. '/MAIN.TVL')
  vim.cmd('edit ' .. dir .. '/MAIN.TVL')
  local buf = vim.api.nvim_get_current_buf()
  check(vim.bo.filetype == 'tvl', 'the file type is ' .. vim.bo.filetype)
  wait('the diagnostic of GOTO NOWHERE', function() return #vim.diagnostic.get(buf) > 0 end)
  local d = vim.diagnostic.get(buf)[1]
  check(d.lnum == 1 and d.col == 6 and d.end_col == 13 and d.severity == vim.diagnostic.severity.ERROR,
        'diagnostic at ' .. vim.inspect(d))
  check(d.message:find('NOWHERE: no label') ~= nil, d.message)

  -- typing a second mistake marks it too
  vim.api.nvim_buf_set_lines(buf, 4, 4, false, { 'ENDIF' })
  wait('the ENDIF diagnostic', function()
    for _, x in ipairs(vim.diagnostic.get(buf)) do if x.lnum == 4 then return true end end
  end)

  local client = vim.lsp.get_active_clients()[1]
  local function request(method, line, character)
    local params = { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = line, character = character } }
    local answers = vim.lsp.buf_request_sync(buf, method, params, 5000)
    check(answers and answers[client.id], method .. ' unanswered')
    return answers[client.id].result
  end
  local items = request('textDocument/completion', 3, 5)
  check(#items == 1 and items[1].label == 'TOP', 'completion after GOTO: ' .. vim.inspect(items))
  local hover = request('textDocument/hover', 2, 1)
  check(hover.contents.value:find('CALL script') ~= nil, 'hover on CALL: ' .. vim.inspect(hover))

  -- go to the label through the client's own handler
  vim.api.nvim_win_set_cursor(0, { 4, 0 })
  vim.api.nvim_buf_set_lines(buf, 3, 4, false, { 'GOTO top' })
  vim.api.nvim_win_set_cursor(0, { 4, 6 })
  vim.lsp.buf.definition()
  wait('the jump to :TOP', function() return vim.api.nvim_win_get_cursor(0)[1] == 1 end)
  check(vim.api.nvim_win_get_cursor(0)[2] == 1, 'cursor at ' .. vim.inspect(vim.api.nvim_win_get_cursor(0)))

  -- rename the label from its use; the edit is the client's
  vim.api.nvim_win_set_cursor(0, { 4, 6 })
  vim.lsp.buf.rename('START')
  wait('the rename', function() return vim.api.nvim_buf_get_lines(buf, 0, 1, false)[1] == ':START' end)
  check(vim.api.nvim_buf_get_lines(buf, 3, 4, false)[1] == 'GOTO START', 'use not renamed')

  -- workspace symbols: a label of a script that is not open, through the client's quickfix list
  vim.lsp.buf.workspace_symbol('hlp')
  wait('the workspace symbols', function() return #vim.fn.getqflist() > 0 end)
  local found = vim.fn.getqflist()[1]
  check(#vim.fn.getqflist() == 1 and found.text:find('HELPER_LOOP') and
        vim.api.nvim_buf_get_name(found.bufnr):match('OTHER%.TVL$') and found.lnum == 2,
        'workspace symbols: ' .. vim.inspect(vim.fn.getqflist()))
  vim.cmd('cclose')
  vim.fn.setqflist({})

  -- the scripts that CALL SUB.TVL, from its name
  vim.api.nvim_set_current_buf(buf)
  vim.api.nvim_win_set_cursor(0, { 3, 7 })
  vim.lsp.buf.incoming_calls()
  wait('the incoming calls', function() return #vim.fn.getqflist() > 0 end)
  local calls = vim.fn.getqflist()
  check(#calls == 2 and calls[1].text == 'MAIN.TVL' and calls[2].text == 'OTHER.TVL' and calls[1].lnum == 3 and calls[2].lnum == 3,
        'incoming calls: ' .. vim.inspect(calls))
  vim.cmd('cclose')

  -- and to the CALLed script
  vim.api.nvim_set_current_buf(buf)
  vim.api.nvim_win_set_cursor(0, { 3, 7 })
  vim.lsp.buf.definition()
  wait('the jump to SUB.TVL', function() return vim.api.nvim_buf_get_name(0):match('SUB%.TVL$') ~= nil end)

  -- rename the CALLed script: the client renames the file and changes both CALLs
  vim.api.nvim_set_current_buf(buf)
  vim.api.nvim_win_set_cursor(0, { 3, 7 })
  vim.lsp.buf.rename('WORKER.TVL')
  wait('the script renamed', function() return vim.fn.filereadable(dir .. '/WORKER.TVL') == 1 end)
  check(vim.fn.filereadable(dir .. '/SUB.TVL') == 0, 'SUB.TVL is still there')
  check(vim.api.nvim_buf_get_lines(buf, 2, 3, false)[1] == 'CALL WORKER.TVL', 'the open CALL not renamed')
  local other = vim.fn.bufnr(dir .. '/OTHER.TVL')
  check(other > 0 and vim.api.nvim_buf_get_lines(other, 2, 3, false)[1] == 'CALL WORKER.TVL', 'the CALL of OTHER.TVL not renamed')

  -- formatting through the client, a step of the buffer's shiftwidth
  vim.fn.writefile({ 'IF V1 = 1', 'LET V2 = 1   ', 'ENDIF', 'GOTO AGIAN', ':AGAIN' }, dir .. '/FMT.TVL')
  vim.cmd('edit ' .. dir .. '/FMT.TVL')
  local fmt = vim.api.nvim_get_current_buf()
  wait('the diagnostic of GOTO AGIAN', function() return #vim.diagnostic.get(fmt) > 0 end)
  vim.bo.expandtab, vim.bo.shiftwidth = true, 4
  vim.lsp.buf.formatting_sync(nil, 5000)
  check(vim.api.nvim_buf_get_lines(fmt, 1, 2, false)[1] == '    LET V2 = 1   ',
        'formatted: ' .. vim.inspect(vim.api.nvim_buf_get_lines(fmt, 0, -1, false)))

  -- the quick fix of the GOTO, picked from the client's choice of actions
  vim.ui.select = function(items, _, on_choice)
    for i, item in ipairs(items) do
      local action = item.action or item[2] or item
      if action.title and action.title:find('label AGAIN') then return on_choice(item, i) end
    end
    on_choice(nil)
  end
  vim.api.nvim_win_set_cursor(0, { 4, 6 })
  vim.lsp.buf.code_action()
  wait('the quick fix', function() return vim.api.nvim_buf_get_lines(fmt, 3, 4, false)[1] == 'GOTO AGAIN' end)
  wait('its finding gone', function() return #vim.diagnostic.get(fmt) == 0 end)

  buf = fmt
  local help = request('textDocument/signatureHelp', 1, 14)   -- after LET V2 = 
  check(help.signatures[help.activeSignature + 1].label == 'LET Vn = expression' and help.activeParameter == 2,
        'signature help: ' .. vim.inspect(help))
end

local ok, err = pcall(run)
if not ok then
  io.stderr:write('neovim_test: ' .. tostring(err) .. '\n')
  vim.cmd('cquit 1')
end
vim.cmd('qall!')
