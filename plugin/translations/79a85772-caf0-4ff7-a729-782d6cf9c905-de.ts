<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>IntegrationPluginUbra</name>
    <message>
        <source>Not all parameters are known. Please enter the discovery parameters.</source>
        <translation>Nicht alle Parameter sind bekannt. Bitte die Suchparameter eingeben.</translation>
    </message>
    <message>
        <source>The group id &quot;%1&quot; cannot be used. Please enter the group id of the backend.</source>
        <translation>Die Gruppen-ID „%1“ kann nicht verwendet werden. Bitte die Gruppen-ID des Backends eingeben.</translation>
    </message>
    <message>
        <source>Please enter the backend URL without a user name and password: the backend is authenticated by the API token and the group secret.</source>
        <translation>Bitte die Backend-URL ohne Benutzernamen und Passwort eingeben: Das Backend wird über das API-Token und den geheimen Gruppenschlüssel authentifiziert.</translation>
    </message>
    <message>
        <source>The group secret cannot be stored safely. Please check %1.</source>
        <translation>Der geheime Gruppenschlüssel kann nicht sicher gespeichert werden. Bitte %1 prüfen.</translation>
    </message>
    <message>
        <source>The OCPP Backend could not be reached!
Please check the entered URL.</source>
        <translation>Das OCPP-Backend konnte nicht erreicht werden!
Bitte die eingegebene URL prüfen.</translation>
    </message>
    <message>
        <source>This plugin runs one gateway, and &quot;%1&quot; (%2) exists already. Remove it first, or discover it again to change its backend.</source>
        <translation>Dieses Plugin betreibt ein Gateway, und „%1“ (%2) ist bereits vorhanden. Bitte dieses zuerst entfernen oder erneut suchen, um sein Backend zu ändern.</translation>
    </message>
    <message>
        <source>The backend cannot be reached. Check the URL and the network.</source>
        <translation>Das Backend ist nicht erreichbar. Bitte die URL und das Netzwerk prüfen.</translation>
    </message>
    <message>
        <source>The backend refused the API token. Check UBRA_API_TOKEN or UBRA_API_TOKEN_FILE.</source>
        <translation>Das Backend hat das API-Token abgelehnt. Bitte UBRA_API_TOKEN oder UBRA_API_TOKEN_FILE prüfen.</translation>
    </message>
    <message>
        <source>The backend refused the group id or the group secret. Check both.</source>
        <translation>Das Backend hat die Gruppen-ID oder den geheimen Gruppenschlüssel abgelehnt. Bitte beides prüfen.</translation>
    </message>
    <message>
        <source>The backend&apos;s certificate is not trusted. Set UBRA_CA_FILE for a private CA.</source>
        <translation>Dem Zertifikat des Backends wird nicht vertraut. Für eine private Zertifizierungsstelle bitte UBRA_CA_FILE setzen.</translation>
    </message>
    <message>
        <source>The backend answered, but not in TLS. Check whether its URL should start with http instead of https.</source>
        <translation>Das Backend hat geantwortet, aber nicht über TLS. Bitte prüfen, ob seine URL mit http statt https beginnen sollte.</translation>
    </message>
    <message>
        <source>The backend gave an answer that cannot be used. Check that the URL points to the backend.</source>
        <translation>Die Antwort des Backends ist nicht verwendbar. Bitte prüfen, ob die URL auf das Backend zeigt.</translation>
    </message>
    <message>
        <source>No backend API token is configured: set UBRA_API_TOKEN to the token, or UBRA_API_TOKEN_FILE to a file that holds it.</source>
        <translation>Es ist kein API-Token für das Backend eingerichtet: Bitte UBRA_API_TOKEN auf das Token setzen oder UBRA_API_TOKEN_FILE auf eine Datei, die es enthält.</translation>
    </message>
</context>
<context>
    <name>ubra</name>
    <message>
        <source>Active power</source>
        <extracomment>The name of the StateType ({cc00317a-70f7-4787-8a33-45d7641f3be5}) of ThingClass wallbox32
----------
The name of the StateType ({b0d51379-1437-40e3-a099-386682240659}) of ThingClass wallbox31
----------
The name of the StateType ({b4355396-7fb9-49fe-b68b-22a5898afa2b}) of ThingClass wallbox30
----------
The name of the StateType ({f57b8a99-df80-4a12-83bc-2dd7d8fb7ba4}) of ThingClass wallbox29
----------
The name of the StateType ({4c23f312-156b-47f7-97aa-7edbf805d7ee}) of ThingClass wallbox28
----------
The name of the StateType ({8e5c2a77-385f-4252-9814-2ea419b8444e}) of ThingClass wallbox27
----------
The name of the StateType ({4cdf378d-ed41-4784-b485-544fdaf55058}) of ThingClass wallbox26
----------
The name of the StateType ({3eec9806-dc6a-42f4-b3d0-c31c00633fc5}) of ThingClass wallbox25
----------
The name of the StateType ({0a237f6c-5ed2-426a-a991-24b28e5b5f43}) of ThingClass wallbox24
----------
The name of the StateType ({99c38294-eb08-4432-8e8a-bbf28881cf18}) of ThingClass wallbox23
----------
The name of the StateType ({cf8a515c-a999-44a4-af49-f349f0e73797}) of ThingClass wallbox22
----------
The name of the StateType ({e4007038-2bd8-4230-92d8-ae14226b4f42}) of ThingClass wallbox21
----------
The name of the StateType ({b2a8c463-dad9-4d2c-9826-8b5014c6c56a}) of ThingClass wallbox20
----------
The name of the StateType ({9d35dade-bb41-4f0f-9421-35318ffc6852}) of ThingClass wallbox19
----------
The name of the StateType ({3d258aad-ef4d-4326-bce1-b6f9134270a5}) of ThingClass wallbox18
----------
The name of the StateType ({3a39e6c8-1a4b-49f7-aca9-baf0cf3d2068}) of ThingClass wallbox17
----------
The name of the StateType ({91d492bd-c612-4f3c-8488-8d24c534fd5d}) of ThingClass wallbox16
----------
The name of the StateType ({c795ea5b-ca30-4785-9a5b-a9a3cf64f81a}) of ThingClass wallbox15
----------
The name of the StateType ({f8359ba9-824c-4318-8ee7-1231cb14f3cd}) of ThingClass wallbox14
----------
The name of the StateType ({38b6a836-43b3-4e26-af43-3a883d33fcf9}) of ThingClass wallbox13
----------
The name of the StateType ({787617fc-e96f-47ad-b439-93fb49b8dd13}) of ThingClass wallbox12
----------
The name of the StateType ({9d453ab1-e24c-4e42-921b-8665ae6b030f}) of ThingClass wallbox11
----------
The name of the StateType ({8ee060c9-9360-4b8c-9796-b784126263a6}) of ThingClass wallbox10
----------
The name of the StateType ({fc2d4375-fb61-4f33-a056-1695e2c9a3d6}) of ThingClass wallbox9
----------
The name of the StateType ({13b434a9-2a56-41bb-abc4-88aee90adfd1}) of ThingClass wallbox8
----------
The name of the StateType ({dcfa0110-f703-417e-862b-aedb716008d7}) of ThingClass wallbox7
----------
The name of the StateType ({01c3fd31-68e0-49bd-8a2e-f66394e94e96}) of ThingClass wallbox6
----------
The name of the StateType ({1402bdcd-1c94-4301-8532-8eb07f0ab2f3}) of ThingClass wallbox5
----------
The name of the StateType ({ea3e5e27-5dfa-46f7-9ec8-89efc76e00e3}) of ThingClass wallbox4
----------
The name of the StateType ({a1b9d8fb-dc6a-4fa7-810a-1a53b798b265}) of ThingClass wallbox3
----------
The name of the StateType ({61249e4e-281b-4b61-89e1-1c4e65010ac3}) of ThingClass wallbox2
----------
The name of the StateType ({c5db44b6-e2d6-488b-8014-1cf8d202db2b}) of ThingClass wallbox1</extracomment>
        <translation>Wirkleistung</translation>
    </message>
    <message>
        <source>Backend URL</source>
        <extracomment>The name of the ParamType (ThingClass: ubra, Type: discovery, ID: {1c500225-5b95-4121-b3df-8b45ce3c1b88})
----------
The name of the ParamType (ThingClass: ubra, Type: thing, ID: {4be0ccbd-75f3-4d60-9b7d-cafbb194c8fb})</extracomment>
        <translation>Backend-URL</translation>
    </message>
    <message>
        <source>Charging</source>
        <extracomment>The name of the StateType ({b711a3cf-9c49-42d3-a94e-6890a374fb7f}) of ThingClass wallbox32
----------
The name of the StateType ({1b11cd5e-4e09-423e-a5b7-a36de1875ad4}) of ThingClass wallbox31
----------
The name of the StateType ({b9ec484a-d675-4631-9e72-438ef4342313}) of ThingClass wallbox30
----------
The name of the StateType ({30056c88-c05d-45e5-a4ad-aaed4a60cbbd}) of ThingClass wallbox29
----------
The name of the StateType ({d9531113-8a79-45af-8ca0-c61e8c8e8c7e}) of ThingClass wallbox28
----------
The name of the StateType ({7a331fe0-0f40-482f-8585-1c79dcbd09c5}) of ThingClass wallbox27
----------
The name of the StateType ({99db824b-9952-4df0-bdba-589219a36820}) of ThingClass wallbox26
----------
The name of the StateType ({eabd612c-6fc2-4076-8eef-8db837a7832e}) of ThingClass wallbox25
----------
The name of the StateType ({4651cf6c-59a9-4a84-8313-ba931535357a}) of ThingClass wallbox24
----------
The name of the StateType ({63dfd064-5b7a-48b1-a0eb-b46744a63345}) of ThingClass wallbox23
----------
The name of the StateType ({8d5bb6ea-e837-43ea-ab0e-bc6726c3bb48}) of ThingClass wallbox22
----------
The name of the StateType ({b1df453c-2fe9-4e61-b888-496ad251e60f}) of ThingClass wallbox21
----------
The name of the StateType ({488883d2-072f-441f-80be-8a389d5f7f94}) of ThingClass wallbox20
----------
The name of the StateType ({1570e8ff-e2d4-4ad7-a961-a373059a14cc}) of ThingClass wallbox19
----------
The name of the StateType ({d2ce95b8-2dd0-40cf-95f2-8658c71b87fc}) of ThingClass wallbox18
----------
The name of the StateType ({b4e51aff-a2f8-410e-8c5f-a26db9de38ef}) of ThingClass wallbox17
----------
The name of the StateType ({eac547e0-f602-463f-b45b-7c3fd2c9cef9}) of ThingClass wallbox16
----------
The name of the StateType ({a340eb3a-db4a-413d-b1e3-42762eddadb9}) of ThingClass wallbox15
----------
The name of the StateType ({70d4500b-0af9-4ded-a6b4-f2db3609e0b7}) of ThingClass wallbox14
----------
The name of the StateType ({e1cae9a0-fdf8-4280-88a6-5343b086a9ee}) of ThingClass wallbox13
----------
The name of the StateType ({05b9e409-4926-4796-8b38-cd644a93cb90}) of ThingClass wallbox12
----------
The name of the StateType ({abea4210-9382-46c7-9a4a-a0a45b6d8028}) of ThingClass wallbox11
----------
The name of the StateType ({c8360bf3-b816-48b7-aa49-547df368cdef}) of ThingClass wallbox10
----------
The name of the StateType ({42fcda7a-90f4-4c43-936d-f142a4267fa7}) of ThingClass wallbox9
----------
The name of the StateType ({d09f9607-f299-4474-bbcb-e22c72c076bd}) of ThingClass wallbox8
----------
The name of the StateType ({41847cc8-c205-40f7-bfd7-df0e9b5f4e4f}) of ThingClass wallbox7
----------
The name of the StateType ({2ee4cd77-4988-4c3f-92d3-e4c836f0f85a}) of ThingClass wallbox6
----------
The name of the StateType ({9828553e-001c-4f8a-9011-920259a150f9}) of ThingClass wallbox5
----------
The name of the StateType ({cd268de0-9a0d-4018-87aa-377078cb661f}) of ThingClass wallbox4
----------
The name of the StateType ({b7d13830-77cd-44b9-abb8-2b878deafea2}) of ThingClass wallbox3
----------
The name of the StateType ({75248ee8-611b-42a4-a539-d8837ea40acf}) of ThingClass wallbox2
----------
The name of the StateType ({983cb84b-db4c-493d-a7a8-2cba73b4eb6f}) of ThingClass wallbox1</extracomment>
        <translation>Lädt</translation>
    </message>
    <message>
        <source>Charging enabled</source>
        <extracomment>The name of the ParamType (ThingClass: wallbox32, ActionType: power, ID: {87f6ce0f-67d3-41a0-87c1-2bf8531aca37})
----------
The name of the StateType ({87f6ce0f-67d3-41a0-87c1-2bf8531aca37}) of ThingClass wallbox32
----------
The name of the ParamType (ThingClass: wallbox31, ActionType: power, ID: {6e73a355-653b-4998-bd51-b174286e618f})
----------
The name of the StateType ({6e73a355-653b-4998-bd51-b174286e618f}) of ThingClass wallbox31
----------
The name of the ParamType (ThingClass: wallbox30, ActionType: power, ID: {cf7ba93e-6645-454d-9b6c-1496a599cd9b})
----------
The name of the StateType ({cf7ba93e-6645-454d-9b6c-1496a599cd9b}) of ThingClass wallbox30
----------
The name of the ParamType (ThingClass: wallbox29, ActionType: power, ID: {86049c76-b1db-4263-a626-f105a19dcc06})
----------
The name of the StateType ({86049c76-b1db-4263-a626-f105a19dcc06}) of ThingClass wallbox29
----------
The name of the ParamType (ThingClass: wallbox28, ActionType: power, ID: {db3b131e-6f75-482f-bc0e-b7fc4d8ae90e})
----------
The name of the StateType ({db3b131e-6f75-482f-bc0e-b7fc4d8ae90e}) of ThingClass wallbox28
----------
The name of the ParamType (ThingClass: wallbox27, ActionType: power, ID: {284fce52-1b9d-4a09-b863-4e3895b29316})
----------
The name of the StateType ({284fce52-1b9d-4a09-b863-4e3895b29316}) of ThingClass wallbox27
----------
The name of the ParamType (ThingClass: wallbox26, ActionType: power, ID: {4d7535ee-78f2-4053-9a68-bf47ec490d1a})
----------
The name of the StateType ({4d7535ee-78f2-4053-9a68-bf47ec490d1a}) of ThingClass wallbox26
----------
The name of the ParamType (ThingClass: wallbox25, ActionType: power, ID: {dc626179-6c3d-4047-a3c3-95774da3174a})
----------
The name of the StateType ({dc626179-6c3d-4047-a3c3-95774da3174a}) of ThingClass wallbox25
----------
The name of the ParamType (ThingClass: wallbox24, ActionType: power, ID: {b4ef3640-a304-4062-93f3-bed0a0ef8472})
----------
The name of the StateType ({b4ef3640-a304-4062-93f3-bed0a0ef8472}) of ThingClass wallbox24
----------
The name of the ParamType (ThingClass: wallbox23, ActionType: power, ID: {e059f8f1-ce28-4d7f-8c9a-be632caa2574})
----------
The name of the StateType ({e059f8f1-ce28-4d7f-8c9a-be632caa2574}) of ThingClass wallbox23
----------
The name of the ParamType (ThingClass: wallbox22, ActionType: power, ID: {c7c5739c-a117-4814-a9e5-29d076ea9c34})
----------
The name of the StateType ({c7c5739c-a117-4814-a9e5-29d076ea9c34}) of ThingClass wallbox22
----------
The name of the ParamType (ThingClass: wallbox21, ActionType: power, ID: {cfbc1dc4-e13e-4f83-892b-05c5d6699152})
----------
The name of the StateType ({cfbc1dc4-e13e-4f83-892b-05c5d6699152}) of ThingClass wallbox21
----------
The name of the ParamType (ThingClass: wallbox20, ActionType: power, ID: {58905fb6-7497-4f5b-8c4b-fe0bf7508803})
----------
The name of the StateType ({58905fb6-7497-4f5b-8c4b-fe0bf7508803}) of ThingClass wallbox20
----------
The name of the ParamType (ThingClass: wallbox19, ActionType: power, ID: {89fed9e8-818a-421c-9c4b-e74f4c5706bc})
----------
The name of the StateType ({89fed9e8-818a-421c-9c4b-e74f4c5706bc}) of ThingClass wallbox19
----------
The name of the ParamType (ThingClass: wallbox18, ActionType: power, ID: {ce9214f9-c943-4693-ab6a-04816405f7fa})
----------
The name of the StateType ({ce9214f9-c943-4693-ab6a-04816405f7fa}) of ThingClass wallbox18
----------
The name of the ParamType (ThingClass: wallbox17, ActionType: power, ID: {26a2e231-abcd-4439-a939-3ff4fd129b8d})
----------
The name of the StateType ({26a2e231-abcd-4439-a939-3ff4fd129b8d}) of ThingClass wallbox17
----------
The name of the ParamType (ThingClass: wallbox16, ActionType: power, ID: {68b5ba75-5410-4540-9c48-247751585649})
----------
The name of the StateType ({68b5ba75-5410-4540-9c48-247751585649}) of ThingClass wallbox16
----------
The name of the ParamType (ThingClass: wallbox15, ActionType: power, ID: {f102a501-73d2-49ad-b167-96b63f39b6a0})
----------
The name of the StateType ({f102a501-73d2-49ad-b167-96b63f39b6a0}) of ThingClass wallbox15
----------
The name of the ParamType (ThingClass: wallbox14, ActionType: power, ID: {f9e05d9d-c7dc-44c8-a358-9dd73b1c6972})
----------
The name of the StateType ({f9e05d9d-c7dc-44c8-a358-9dd73b1c6972}) of ThingClass wallbox14
----------
The name of the ParamType (ThingClass: wallbox13, ActionType: power, ID: {3928a018-5223-48c7-9198-2dbcae15b573})
----------
The name of the StateType ({3928a018-5223-48c7-9198-2dbcae15b573}) of ThingClass wallbox13
----------
The name of the ParamType (ThingClass: wallbox12, ActionType: power, ID: {687d1209-674c-4020-9611-a9aae1524473})
----------
The name of the StateType ({687d1209-674c-4020-9611-a9aae1524473}) of ThingClass wallbox12
----------
The name of the ParamType (ThingClass: wallbox11, ActionType: power, ID: {520942cd-52e3-4c41-afda-37cdbaa8b9f9})
----------
The name of the StateType ({520942cd-52e3-4c41-afda-37cdbaa8b9f9}) of ThingClass wallbox11
----------
The name of the ParamType (ThingClass: wallbox10, ActionType: power, ID: {b4b845a7-96ec-4731-a02f-f9556cfa9e28})
----------
The name of the StateType ({b4b845a7-96ec-4731-a02f-f9556cfa9e28}) of ThingClass wallbox10
----------
The name of the ParamType (ThingClass: wallbox9, ActionType: power, ID: {fdc6a1fd-3bf3-445b-9db8-43f53dc9e46d})
----------
The name of the StateType ({fdc6a1fd-3bf3-445b-9db8-43f53dc9e46d}) of ThingClass wallbox9
----------
The name of the ParamType (ThingClass: wallbox8, ActionType: power, ID: {5302c774-36db-4cf8-bf7a-167e83d8f3b1})
----------
The name of the StateType ({5302c774-36db-4cf8-bf7a-167e83d8f3b1}) of ThingClass wallbox8
----------
The name of the ParamType (ThingClass: wallbox7, ActionType: power, ID: {cab0ad5a-4966-4e4e-b578-b0a10d73a255})
----------
The name of the StateType ({cab0ad5a-4966-4e4e-b578-b0a10d73a255}) of ThingClass wallbox7
----------
The name of the ParamType (ThingClass: wallbox6, ActionType: power, ID: {dfaf8e2a-41f1-466f-81ad-726a2044cc52})
----------
The name of the StateType ({dfaf8e2a-41f1-466f-81ad-726a2044cc52}) of ThingClass wallbox6
----------
The name of the ParamType (ThingClass: wallbox5, ActionType: power, ID: {19eefd54-df00-480d-aab4-547a32fed4fd})
----------
The name of the StateType ({19eefd54-df00-480d-aab4-547a32fed4fd}) of ThingClass wallbox5
----------
The name of the ParamType (ThingClass: wallbox4, ActionType: power, ID: {471b21ae-a178-4311-981d-da1230399a7a})
----------
The name of the StateType ({471b21ae-a178-4311-981d-da1230399a7a}) of ThingClass wallbox4
----------
The name of the ParamType (ThingClass: wallbox3, ActionType: power, ID: {f7de0074-fafe-4cc9-ab14-71a448695694})
----------
The name of the StateType ({f7de0074-fafe-4cc9-ab14-71a448695694}) of ThingClass wallbox3
----------
The name of the ParamType (ThingClass: wallbox2, ActionType: power, ID: {324af218-acce-422c-9af6-9c926508c164})
----------
The name of the StateType ({324af218-acce-422c-9af6-9c926508c164}) of ThingClass wallbox2
----------
The name of the ParamType (ThingClass: wallbox1, ActionType: power, ID: {21fa3889-dde4-48fe-b347-13d39cf96642})
----------
The name of the StateType ({21fa3889-dde4-48fe-b347-13d39cf96642}) of ThingClass wallbox1</extracomment>
        <translation>Laden aktiviert</translation>
    </message>
    <message>
        <source>Connected</source>
        <extracomment>The name of the StateType ({1242cb40-0d28-4fd5-92c7-994a258206ab}) of ThingClass wallbox32
----------
The name of the StateType ({6308023f-77ea-410c-96be-3941556ed16c}) of ThingClass wallbox31
----------
The name of the StateType ({f148b98b-cfee-4d49-8750-dc5ffedc70e2}) of ThingClass wallbox30
----------
The name of the StateType ({80e529ad-5b70-46ec-ad76-f7b2c626dce8}) of ThingClass wallbox29
----------
The name of the StateType ({646f2bdf-5237-46bb-aa57-46404262ec20}) of ThingClass wallbox28
----------
The name of the StateType ({e0389564-bb7c-4256-b8bd-522d65ef02a1}) of ThingClass wallbox27
----------
The name of the StateType ({5d0a5515-ce4e-45b3-8313-ade807bf486f}) of ThingClass wallbox26
----------
The name of the StateType ({4dc11666-250d-49b7-8984-7bae23490238}) of ThingClass wallbox25
----------
The name of the StateType ({4a4fd2a0-48fb-41f5-9ec0-59f93423d6dc}) of ThingClass wallbox24
----------
The name of the StateType ({d3ae6d08-697d-424c-8b0f-ef0bea12b334}) of ThingClass wallbox23
----------
The name of the StateType ({28829393-f4fe-4ff5-ae31-842875364d4e}) of ThingClass wallbox22
----------
The name of the StateType ({d7a3ac5a-ab16-4af5-85cf-14d0b08a5615}) of ThingClass wallbox21
----------
The name of the StateType ({8a5ada08-82b8-4808-92f2-f11978adf729}) of ThingClass wallbox20
----------
The name of the StateType ({e2f565d5-b0aa-4218-b474-50ac921ec629}) of ThingClass wallbox19
----------
The name of the StateType ({bde7f599-26e8-46d4-8b0a-f33a426117a2}) of ThingClass wallbox18
----------
The name of the StateType ({3eb47cc6-7b99-4237-a072-09cdee7c1911}) of ThingClass wallbox17
----------
The name of the StateType ({875296b9-a506-46be-851c-bf4b6053ce54}) of ThingClass wallbox16
----------
The name of the StateType ({1c218bb1-3907-48ff-8844-582237ddaacf}) of ThingClass wallbox15
----------
The name of the StateType ({266b1aea-f1ed-4b8f-872f-aa88ca040ef1}) of ThingClass wallbox14
----------
The name of the StateType ({3b18641f-0dde-4da2-8581-086bfae32ae6}) of ThingClass wallbox13
----------
The name of the StateType ({23eb492e-374f-471b-88d7-f23db82865b0}) of ThingClass wallbox12
----------
The name of the StateType ({8bba3e81-198a-44bf-a5be-25065306178b}) of ThingClass wallbox11
----------
The name of the StateType ({599a20ae-073d-4120-b7ed-a9d437e3dfce}) of ThingClass wallbox10
----------
The name of the StateType ({3e4a947c-7fc1-44f3-aff9-82b23db5218b}) of ThingClass wallbox9
----------
The name of the StateType ({24505bad-3d5d-4897-b853-a03101106776}) of ThingClass wallbox8
----------
The name of the StateType ({66befd8b-05db-4c7a-9d16-4d664ea51788}) of ThingClass wallbox7
----------
The name of the StateType ({c51d5539-4f85-4860-b360-02bcaaa3246f}) of ThingClass wallbox6
----------
The name of the StateType ({8c291660-676b-4b53-b099-8d65c1b17bfd}) of ThingClass wallbox5
----------
The name of the StateType ({8d44acc9-8b29-4769-b407-439090441eff}) of ThingClass wallbox4
----------
The name of the StateType ({aed3e641-b8d0-4be8-89dd-b17714f24a78}) of ThingClass wallbox3
----------
The name of the StateType ({d7e62e46-8c08-44e7-8d8e-e165a24fba96}) of ThingClass wallbox2
----------
The name of the StateType ({cfaccd78-d224-4f18-8b6a-08ace614bd96}) of ThingClass wallbox1
----------
The name of the StateType ({d24e4e6d-af42-49fe-a3e2-db087d2a5453}) of ThingClass ubra</extracomment>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Connected phases</source>
        <extracomment>The name of the StateType ({5fe3d56f-98c1-4d28-b14e-15af35d8adde}) of ThingClass wallbox32
----------
The name of the StateType ({08ea8275-55ff-4c13-8ce6-6cde7661b959}) of ThingClass wallbox31
----------
The name of the StateType ({0205ca79-73f5-408e-aba3-f5f4b8b018ab}) of ThingClass wallbox30
----------
The name of the StateType ({0843b370-1922-4bfd-837d-f0388b869615}) of ThingClass wallbox29
----------
The name of the StateType ({aeebc9b0-b98c-4e6c-9a51-d6decd6be854}) of ThingClass wallbox28
----------
The name of the StateType ({3e0c89b6-8cb9-4b5c-9fdc-a7e469834706}) of ThingClass wallbox27
----------
The name of the StateType ({2acea968-61bb-47c6-aeec-28f0ac3124ea}) of ThingClass wallbox26
----------
The name of the StateType ({03c46201-14ba-40a5-a198-fbb3176631ce}) of ThingClass wallbox25
----------
The name of the StateType ({bd98abb6-69b4-4bca-988c-a38bc559c9a6}) of ThingClass wallbox24
----------
The name of the StateType ({8dc764ae-fccc-4f8c-ae53-60ac51c7d133}) of ThingClass wallbox23
----------
The name of the StateType ({40629ec6-22ed-4b50-8d6f-c1e9a4d810b1}) of ThingClass wallbox22
----------
The name of the StateType ({d319dd7c-edf3-4dfb-a6e8-fdd10d692d27}) of ThingClass wallbox21
----------
The name of the StateType ({be311720-9288-442c-9efd-b384f056f34c}) of ThingClass wallbox20
----------
The name of the StateType ({e9018c6d-315a-43d4-a089-a91c47473ad8}) of ThingClass wallbox19
----------
The name of the StateType ({fb71f0ab-46fb-4697-a2b9-220d1203556b}) of ThingClass wallbox18
----------
The name of the StateType ({7a2db7f0-9a5b-4834-a607-c5cd0996deaa}) of ThingClass wallbox17
----------
The name of the StateType ({7c422f29-cf3e-4c85-99a9-708aea003d6c}) of ThingClass wallbox16
----------
The name of the StateType ({11be0f5f-7f05-4853-9fff-e7cac42dc8e8}) of ThingClass wallbox15
----------
The name of the StateType ({213a48fd-c17a-4800-8ed0-c312d9adf638}) of ThingClass wallbox14
----------
The name of the StateType ({1e8dde5f-702f-4c5e-8d7b-6daa17bb7a0d}) of ThingClass wallbox13
----------
The name of the StateType ({bbd5e97a-aeb5-40a8-8ad3-c8366d1b6ade}) of ThingClass wallbox12
----------
The name of the StateType ({b8fc5d2d-e089-42db-8e57-fff6e4089cd8}) of ThingClass wallbox11
----------
The name of the StateType ({2c1cadd4-7e27-429d-9fa7-16ef035aa217}) of ThingClass wallbox10
----------
The name of the StateType ({12a8410b-524b-4c88-9a57-4a891af1031b}) of ThingClass wallbox9
----------
The name of the StateType ({f3c2a303-b406-4a8f-883c-fca469319387}) of ThingClass wallbox8
----------
The name of the StateType ({40ced3e8-9629-4e31-ad5e-c2c29044c22e}) of ThingClass wallbox7
----------
The name of the StateType ({39670237-eab7-4144-8f63-54d6b3de8338}) of ThingClass wallbox6
----------
The name of the StateType ({ed9ba65f-303d-41fb-bd96-a94a116a6e3d}) of ThingClass wallbox5
----------
The name of the StateType ({97753890-d06d-48ea-871c-ab144360d7c1}) of ThingClass wallbox4
----------
The name of the StateType ({f4ed25e9-8822-4b76-9ce0-618eea8484ce}) of ThingClass wallbox3
----------
The name of the StateType ({574ece7c-bcde-485a-878e-aeaa7e35b9fc}) of ThingClass wallbox2
----------
The name of the StateType ({fee57efb-aa88-4d93-b973-5992359d9f8c}) of ThingClass wallbox1</extracomment>
        <translation>Angeschlossene Phasen</translation>
    </message>
    <message>
        <source>Current Phase A</source>
        <extracomment>The name of the StateType ({88253234-7ce8-4703-bd3b-8d8094926d6a}) of ThingClass wallbox32
----------
The name of the StateType ({2e3efaf9-689e-44cc-a083-79a7bd0cfff8}) of ThingClass wallbox31
----------
The name of the StateType ({0a89662f-93ca-4cd0-9ac2-a5b388e34ffd}) of ThingClass wallbox30
----------
The name of the StateType ({9ca0881e-7c28-4f3a-8078-f8da6eeadc1a}) of ThingClass wallbox29
----------
The name of the StateType ({240c94f0-b4d8-431b-8284-91d094a130a6}) of ThingClass wallbox28
----------
The name of the StateType ({a20cbf23-05fe-42ec-8dda-2ac4014622f5}) of ThingClass wallbox27
----------
The name of the StateType ({4534613b-2f25-4622-8bbe-ec267b2cf355}) of ThingClass wallbox26
----------
The name of the StateType ({7231affe-e9da-4336-bd9e-ed03838f96b7}) of ThingClass wallbox25
----------
The name of the StateType ({970cc911-dcd9-4146-82fd-ff9eea73f667}) of ThingClass wallbox24
----------
The name of the StateType ({dc0ae809-a801-4b6a-9d26-e8fd0ef12b87}) of ThingClass wallbox23
----------
The name of the StateType ({fff3ab0b-9c22-48aa-9b46-d34ba3a38499}) of ThingClass wallbox22
----------
The name of the StateType ({690d9704-a449-4c62-99d0-f622875af1f8}) of ThingClass wallbox21
----------
The name of the StateType ({fe57c28b-a7ab-4797-ae61-3fe33d6be59f}) of ThingClass wallbox20
----------
The name of the StateType ({5648b900-7164-494f-b23c-564606afc9a1}) of ThingClass wallbox19
----------
The name of the StateType ({6969d9d2-6a80-4f5f-a01c-a872db06379b}) of ThingClass wallbox18
----------
The name of the StateType ({9a312ed7-c7a6-43b0-ad33-8065acb46461}) of ThingClass wallbox17
----------
The name of the StateType ({33fabd69-cec6-4577-a36b-b063dd1279a6}) of ThingClass wallbox16
----------
The name of the StateType ({05e32435-5e11-4ec9-9eee-a924318b06e0}) of ThingClass wallbox15
----------
The name of the StateType ({4ecb8872-9ac0-4bfd-acf0-df9c8b700df1}) of ThingClass wallbox14
----------
The name of the StateType ({57b3b4c2-35a1-465d-b04d-7190b59f5db6}) of ThingClass wallbox13
----------
The name of the StateType ({3cc02bf1-89c7-496e-95d4-991ef51e8fc3}) of ThingClass wallbox12
----------
The name of the StateType ({497a1b67-16a8-4fef-985a-ffdec797677f}) of ThingClass wallbox11
----------
The name of the StateType ({1bf686ac-e2b8-423f-b66e-e12f5c79a8b3}) of ThingClass wallbox10
----------
The name of the StateType ({dec9061a-b2b8-414f-9333-cf429b9e99e0}) of ThingClass wallbox9
----------
The name of the StateType ({db5d3e75-e4b0-4cc2-b063-31f5ae5b79fb}) of ThingClass wallbox8
----------
The name of the StateType ({85b3ae48-763b-4d11-abe4-67a87accc8d7}) of ThingClass wallbox7
----------
The name of the StateType ({2a84b54c-3bbf-4b5f-a6c7-4db3a83a8e2a}) of ThingClass wallbox6
----------
The name of the StateType ({d913aed6-67f1-4418-a420-9c6211823373}) of ThingClass wallbox5
----------
The name of the StateType ({6dc3a2f0-61e6-4d06-b32d-a9611f9987c5}) of ThingClass wallbox4
----------
The name of the StateType ({3cbf1945-e69c-470e-84c2-a2d4c3b74fee}) of ThingClass wallbox3
----------
The name of the StateType ({11bcff61-0ebc-4bd4-9864-6ff417b9a039}) of ThingClass wallbox2
----------
The name of the StateType ({5b5ba9d8-b951-4cf5-81fe-66153a481de5}) of ThingClass wallbox1</extracomment>
        <translation>Strom Phase A</translation>
    </message>
    <message>
        <source>Current Phase B</source>
        <extracomment>The name of the StateType ({18e4da8d-0c3a-4798-88b8-f5a0c13a5a41}) of ThingClass wallbox32
----------
The name of the StateType ({d894dc04-e30e-401d-a7bf-3062f63a917d}) of ThingClass wallbox31
----------
The name of the StateType ({6c6a565b-6b60-4f92-a425-3508fd31b8a0}) of ThingClass wallbox30
----------
The name of the StateType ({e426a3bc-1693-47c4-b020-3050051e938b}) of ThingClass wallbox29
----------
The name of the StateType ({84978398-c0fa-46eb-9102-5ccd1ac2b8e7}) of ThingClass wallbox28
----------
The name of the StateType ({2e65fbd3-23e9-4243-97d4-a22c61b0bd52}) of ThingClass wallbox27
----------
The name of the StateType ({0a0ee3d0-4ad0-43d3-b7cf-689ab9a04eb9}) of ThingClass wallbox26
----------
The name of the StateType ({1e667c9b-bb19-40b3-9f1e-e04d778057a2}) of ThingClass wallbox25
----------
The name of the StateType ({1311a07d-41e9-4bac-9c8e-4dcfc06fbd64}) of ThingClass wallbox24
----------
The name of the StateType ({94882511-deeb-487b-aa86-3076fd1f6c38}) of ThingClass wallbox23
----------
The name of the StateType ({9d35aee1-7aba-49a9-94c7-9c40925bdd01}) of ThingClass wallbox22
----------
The name of the StateType ({1325b14b-2197-4688-8113-e9def0d7764f}) of ThingClass wallbox21
----------
The name of the StateType ({db04d520-756a-44b7-b9e3-659f28afcbb9}) of ThingClass wallbox20
----------
The name of the StateType ({309ee35d-bf0f-4bb1-9cd4-8cf793d77cc2}) of ThingClass wallbox19
----------
The name of the StateType ({70483b86-f8b6-4cf1-82a8-e0cc240cde87}) of ThingClass wallbox18
----------
The name of the StateType ({f617c7c8-f797-474e-8609-58bba949a66c}) of ThingClass wallbox17
----------
The name of the StateType ({db67a932-fc8b-4177-bdec-44e9defd330c}) of ThingClass wallbox16
----------
The name of the StateType ({517b4f73-40dc-4313-929c-40d7a7fb9fe9}) of ThingClass wallbox15
----------
The name of the StateType ({ea1ada46-7639-4e5e-9237-cdc1c32084b3}) of ThingClass wallbox14
----------
The name of the StateType ({d7481c25-d9ab-4877-9d41-cdb56cea398b}) of ThingClass wallbox13
----------
The name of the StateType ({320cb8ab-8c30-488a-9407-8c1b9453081b}) of ThingClass wallbox12
----------
The name of the StateType ({7ef2ac1e-277f-4959-be13-c513e80a5ccf}) of ThingClass wallbox11
----------
The name of the StateType ({04cf95b4-8d90-4226-b35a-09f6b8b49283}) of ThingClass wallbox10
----------
The name of the StateType ({7ff75a2e-43a1-43ed-a585-7eae5493e91d}) of ThingClass wallbox9
----------
The name of the StateType ({5a37cb19-0c73-4178-beda-1eec3c4cdbb0}) of ThingClass wallbox8
----------
The name of the StateType ({9d944592-1e0c-4310-9581-862b0ae2b064}) of ThingClass wallbox7
----------
The name of the StateType ({17446592-4be0-4187-8f6e-e5c528b36a37}) of ThingClass wallbox6
----------
The name of the StateType ({1dec69c6-bc09-43e0-a1a8-cca632bd63df}) of ThingClass wallbox5
----------
The name of the StateType ({29ce8161-11dd-461b-875b-678eba616d64}) of ThingClass wallbox4
----------
The name of the StateType ({56189df7-d16b-4062-b537-deef9c977caf}) of ThingClass wallbox3
----------
The name of the StateType ({80b1b5b4-836d-4275-aa4c-b2044ec9f2a5}) of ThingClass wallbox2
----------
The name of the StateType ({56afa749-025d-4560-b842-d2b5ca3d8de3}) of ThingClass wallbox1</extracomment>
        <translation>Strom Phase B</translation>
    </message>
    <message>
        <source>Current Phase C</source>
        <extracomment>The name of the StateType ({c4c3c310-7d6e-46f4-afc3-25c3b38b48e0}) of ThingClass wallbox32
----------
The name of the StateType ({7840aa7d-ff7c-4caa-a288-6ba947c33df0}) of ThingClass wallbox31
----------
The name of the StateType ({3eef7a9c-5a2a-4ba9-91e2-93a827b5fafb}) of ThingClass wallbox30
----------
The name of the StateType ({e426740e-0eb3-4e18-9ef7-98ae0883d022}) of ThingClass wallbox29
----------
The name of the StateType ({12cc663f-be70-49ce-91f6-5fabf0f1c946}) of ThingClass wallbox28
----------
The name of the StateType ({bd19175a-13a6-450a-a70f-cf587d22424e}) of ThingClass wallbox27
----------
The name of the StateType ({cbd0ecce-0dd5-4f6c-81aa-1581af47a906}) of ThingClass wallbox26
----------
The name of the StateType ({ef771cd1-e3da-48d0-bcc4-d7bb1f943748}) of ThingClass wallbox25
----------
The name of the StateType ({8f340954-9114-4376-9a1c-be3c6ac65c86}) of ThingClass wallbox24
----------
The name of the StateType ({b87b5db0-77f5-4e85-907b-3ea14083a75f}) of ThingClass wallbox23
----------
The name of the StateType ({88a45419-ff84-4155-a559-9f216320a9f4}) of ThingClass wallbox22
----------
The name of the StateType ({695715c2-6390-4be7-a525-137fa781a858}) of ThingClass wallbox21
----------
The name of the StateType ({a675428a-77b7-4c85-9054-efecccfc0318}) of ThingClass wallbox20
----------
The name of the StateType ({375a3308-4ff0-449b-970c-72e8cc471256}) of ThingClass wallbox19
----------
The name of the StateType ({ea405107-6136-45eb-a5e1-e2ecfb845595}) of ThingClass wallbox18
----------
The name of the StateType ({f5d4b792-4c84-4309-be31-e60dd96b04f6}) of ThingClass wallbox17
----------
The name of the StateType ({5c5a6004-6417-4ab7-b835-9fba2817c59d}) of ThingClass wallbox16
----------
The name of the StateType ({c803fa09-f818-46b1-91a5-6e1cbc2cf609}) of ThingClass wallbox15
----------
The name of the StateType ({95b1d701-ce39-4472-9614-66f6d013b9cd}) of ThingClass wallbox14
----------
The name of the StateType ({c18f7613-71b7-4cc4-9576-be73c380d442}) of ThingClass wallbox13
----------
The name of the StateType ({09187c3f-0512-4de3-b9fa-6e7d61e340df}) of ThingClass wallbox12
----------
The name of the StateType ({b1691a11-9ebe-402c-9a40-5c156acfceb6}) of ThingClass wallbox11
----------
The name of the StateType ({b44cc0fb-32cd-4eb4-9cc6-01420c4d792a}) of ThingClass wallbox10
----------
The name of the StateType ({d8f13188-0703-4991-bd54-ce4bc00093eb}) of ThingClass wallbox9
----------
The name of the StateType ({68825619-8aa9-42cf-a892-8cb4acf22078}) of ThingClass wallbox8
----------
The name of the StateType ({7b0c1121-166f-434c-b08c-94f0fd4e703b}) of ThingClass wallbox7
----------
The name of the StateType ({3f9695fc-20a8-4556-8117-1539917e53b8}) of ThingClass wallbox6
----------
The name of the StateType ({9bf2afa5-4f57-4dec-aa2f-c046b962fd33}) of ThingClass wallbox5
----------
The name of the StateType ({79c55e72-4e7d-49b4-b6bc-38d40c875a2e}) of ThingClass wallbox4
----------
The name of the StateType ({e81450b4-d615-465a-be96-7fed4f2b5867}) of ThingClass wallbox3
----------
The name of the StateType ({ccc0960c-8515-4a96-a35d-c78611819110}) of ThingClass wallbox2
----------
The name of the StateType ({5b17b65d-3edc-4a81-beaa-7676c95c5ed5}) of ThingClass wallbox1</extracomment>
        <translation>Strom Phase C</translation>
    </message>
    <message>
        <source>Hevelstrom</source>
        <extracomment>The name of the vendor ({327936eb-bc63-4acb-a688-be4b88d2a7ae})</extracomment>
        <translation>Hevelstrom</translation>
    </message>
    <message>
        <source>Hevelstrom UBRA</source>
        <extracomment>The name of the ThingClass ({ea7e1fa9-0b3c-4873-b145-3701a48511c4})</extracomment>
        <translation>Hevelstrom UBRA</translation>
    </message>
    <message>
        <source>Infrastructur ID</source>
        <extracomment>The name of the ParamType (ThingClass: wallbox32, Type: thing, ID: {3bde16d5-98ba-4462-bd5d-e6d0031a8928})
----------
The name of the ParamType (ThingClass: wallbox31, Type: thing, ID: {126ada4f-53d3-4c8e-a14c-33cfaa46ab9c})
----------
The name of the ParamType (ThingClass: wallbox30, Type: thing, ID: {c242e418-3ab6-4c87-a366-0e57fa210086})
----------
The name of the ParamType (ThingClass: wallbox29, Type: thing, ID: {adcf28c2-8dcf-4363-b14d-505713dcabc6})
----------
The name of the ParamType (ThingClass: wallbox28, Type: thing, ID: {6e0b0e95-0c43-4763-acf1-11589ec129fe})
----------
The name of the ParamType (ThingClass: wallbox27, Type: thing, ID: {d8955822-1ec8-44f3-99ed-6bc23d30bcc7})
----------
The name of the ParamType (ThingClass: wallbox26, Type: thing, ID: {ef0218d1-8538-4f17-bcb9-9de9d8a1e7d9})
----------
The name of the ParamType (ThingClass: wallbox25, Type: thing, ID: {61b01bde-af3b-4741-9df9-da072734cbf8})
----------
The name of the ParamType (ThingClass: wallbox24, Type: thing, ID: {4b3c9e96-7382-46a5-9304-e14b26b4efa1})
----------
The name of the ParamType (ThingClass: wallbox23, Type: thing, ID: {f64febb5-58e6-4d03-9be3-3b901318f729})
----------
The name of the ParamType (ThingClass: wallbox22, Type: thing, ID: {0a571bc8-eae1-4cb7-b255-748bee69ed97})
----------
The name of the ParamType (ThingClass: wallbox21, Type: thing, ID: {3a388d9e-5cc2-4f58-ba06-b7a172a42404})
----------
The name of the ParamType (ThingClass: wallbox20, Type: thing, ID: {bb004860-5b68-4c01-af0f-cbd0bdab1ceb})
----------
The name of the ParamType (ThingClass: wallbox19, Type: thing, ID: {2cdf56be-0b0d-4d40-a53d-bacdacf04795})
----------
The name of the ParamType (ThingClass: wallbox18, Type: thing, ID: {28e8cde2-c0be-417c-a3ed-0d42f9037f52})
----------
The name of the ParamType (ThingClass: wallbox17, Type: thing, ID: {85f7c58f-4d31-473d-9978-7eae120cac93})
----------
The name of the ParamType (ThingClass: wallbox16, Type: thing, ID: {2ae851f9-5cb1-44e7-80a2-15ad6fef2514})
----------
The name of the ParamType (ThingClass: wallbox15, Type: thing, ID: {18f56578-12f7-40f4-a227-6bc06839f37f})
----------
The name of the ParamType (ThingClass: wallbox14, Type: thing, ID: {119ee84e-36fc-461b-8afb-13ce88424f18})
----------
The name of the ParamType (ThingClass: wallbox13, Type: thing, ID: {cec2b47f-ede6-4f97-b8d3-771e3da0288c})
----------
The name of the ParamType (ThingClass: wallbox12, Type: thing, ID: {b6cf2a10-00df-4750-828f-4a31902368ae})
----------
The name of the ParamType (ThingClass: wallbox11, Type: thing, ID: {2875bd66-f632-4bf1-b5dc-8ae556b9987c})
----------
The name of the ParamType (ThingClass: wallbox10, Type: thing, ID: {4064935b-9230-4dbf-8de7-caf4fee03094})
----------
The name of the ParamType (ThingClass: wallbox9, Type: thing, ID: {33a22733-0839-4604-b523-bba2d0b94a9b})
----------
The name of the ParamType (ThingClass: wallbox8, Type: thing, ID: {45c16dfa-2ed9-4ba1-8ce7-c64dbc410898})
----------
The name of the ParamType (ThingClass: wallbox7, Type: thing, ID: {b4fc4998-25a9-4270-9aa7-5cfda65c252d})
----------
The name of the ParamType (ThingClass: wallbox6, Type: thing, ID: {373b4bc8-1f8c-4cc6-82db-55b8b1b51584})
----------
The name of the ParamType (ThingClass: wallbox5, Type: thing, ID: {1b8fa03b-1c8b-4017-a909-979156b3b30e})
----------
The name of the ParamType (ThingClass: wallbox4, Type: thing, ID: {255b7b91-f762-4278-8e25-f55cd2ea8a8b})
----------
The name of the ParamType (ThingClass: wallbox3, Type: thing, ID: {661cb357-b395-4e8b-8e40-820c59aa8033})
----------
The name of the ParamType (ThingClass: wallbox2, Type: thing, ID: {62840aa8-3193-445d-be6a-c7b9af76f3b9})
----------
The name of the ParamType (ThingClass: wallbox1, Type: thing, ID: {6a60c9dd-7842-4e4e-a4d1-fd077b5e8c3a})</extracomment>
        <translation>Infrastruktur-ID</translation>
    </message>
    <message>
        <source>Max allowed current</source>
        <extracomment>The name of the ParamType (ThingClass: wallbox32, Type: thing, ID: {3302e25c-345c-4854-8a01-2937564bb072})
----------
The name of the ParamType (ThingClass: wallbox31, Type: thing, ID: {0488c7f5-42dd-4204-bd1f-0695a915bb84})
----------
The name of the ParamType (ThingClass: wallbox30, Type: thing, ID: {2145d24d-4e69-4e1f-90ba-75af283954ea})
----------
The name of the ParamType (ThingClass: wallbox29, Type: thing, ID: {957e90e9-cdef-4025-bf2b-7e5561893974})
----------
The name of the ParamType (ThingClass: wallbox28, Type: thing, ID: {e628a588-2342-4cd8-a157-60d894396445})
----------
The name of the ParamType (ThingClass: wallbox27, Type: thing, ID: {213d3598-edbf-4c2e-b5bf-7a6f95112332})
----------
The name of the ParamType (ThingClass: wallbox26, Type: thing, ID: {450b71e7-50c2-451f-bb32-aceeb2d0ddf7})
----------
The name of the ParamType (ThingClass: wallbox25, Type: thing, ID: {5d0afa32-0557-475a-8dfc-de70bdc4b96a})
----------
The name of the ParamType (ThingClass: wallbox24, Type: thing, ID: {e2afcfd9-1b96-4f41-b8ee-8919c92f4fef})
----------
The name of the ParamType (ThingClass: wallbox23, Type: thing, ID: {195487d3-b7dc-45b4-8a8e-fd86c8f1bba5})
----------
The name of the ParamType (ThingClass: wallbox22, Type: thing, ID: {6b1823e8-c1d0-4f10-a90d-55c773c7454a})
----------
The name of the ParamType (ThingClass: wallbox21, Type: thing, ID: {f5c24e33-751f-4d5d-ba32-2a38dea62374})
----------
The name of the ParamType (ThingClass: wallbox20, Type: thing, ID: {7b391037-1181-4749-ba13-833bdfa0d100})
----------
The name of the ParamType (ThingClass: wallbox19, Type: thing, ID: {f5cd01f8-e4ce-46fb-829b-a84731eb1090})
----------
The name of the ParamType (ThingClass: wallbox18, Type: thing, ID: {0df80fc7-3e73-4a98-8ccc-5161792308c8})
----------
The name of the ParamType (ThingClass: wallbox17, Type: thing, ID: {2bb13735-72d9-4c57-be73-352286a7975e})
----------
The name of the ParamType (ThingClass: wallbox16, Type: thing, ID: {94644dc3-ac85-487e-8826-0599c94cb2d6})
----------
The name of the ParamType (ThingClass: wallbox15, Type: thing, ID: {f6e2889b-4355-41e2-8ecb-2e52b9654881})
----------
The name of the ParamType (ThingClass: wallbox14, Type: thing, ID: {ee77672d-3b98-46ed-a6fa-e18a0787c2da})
----------
The name of the ParamType (ThingClass: wallbox13, Type: thing, ID: {971956bf-f76a-40a9-9dad-abd206b3b99e})
----------
The name of the ParamType (ThingClass: wallbox12, Type: thing, ID: {93c33a29-9d68-4751-aa91-6d9b099dc677})
----------
The name of the ParamType (ThingClass: wallbox11, Type: thing, ID: {6b616519-9ba0-4cc2-8cdc-1534dc35a513})
----------
The name of the ParamType (ThingClass: wallbox10, Type: thing, ID: {ef620689-ee84-4397-b1e7-86ed2148184a})
----------
The name of the ParamType (ThingClass: wallbox9, Type: thing, ID: {be586bcf-7dd0-4c38-8a45-6824cbd13f6e})
----------
The name of the ParamType (ThingClass: wallbox8, Type: thing, ID: {67638fd7-0144-48d6-864c-a9c9c5a86af5})
----------
The name of the ParamType (ThingClass: wallbox7, Type: thing, ID: {1a3fdb50-eff4-4051-a44d-1c6bb7da4211})
----------
The name of the ParamType (ThingClass: wallbox6, Type: thing, ID: {49221898-a4fb-46c3-8f42-81524346d709})
----------
The name of the ParamType (ThingClass: wallbox5, Type: thing, ID: {2cddac15-07bb-4e7b-a41e-33b80183a72c})
----------
The name of the ParamType (ThingClass: wallbox4, Type: thing, ID: {48db1f81-7920-4ffb-a2ea-20028de4f4db})
----------
The name of the ParamType (ThingClass: wallbox3, Type: thing, ID: {508ea9da-007d-4fb6-97ac-072d7cc77004})
----------
The name of the ParamType (ThingClass: wallbox2, Type: thing, ID: {031d1bd0-bdc4-4574-aaf8-64dc155a0b86})
----------
The name of the ParamType (ThingClass: wallbox1, Type: thing, ID: {e317e4a0-016b-4155-8dd0-8265515ed8cf})</extracomment>
        <translation>Maximal zulässiger Strom</translation>
    </message>
    <message>
        <source>Maximum charging current</source>
        <extracomment>The name of the ParamType (ThingClass: wallbox32, ActionType: maxChargingCurrent, ID: {61bf155b-ea2c-4777-80c1-cfd63bb44e34})
----------
The name of the StateType ({61bf155b-ea2c-4777-80c1-cfd63bb44e34}) of ThingClass wallbox32
----------
The name of the ParamType (ThingClass: wallbox31, ActionType: maxChargingCurrent, ID: {5bac621b-dfd2-435f-96af-a3a7d9d774d2})
----------
The name of the StateType ({5bac621b-dfd2-435f-96af-a3a7d9d774d2}) of ThingClass wallbox31
----------
The name of the ParamType (ThingClass: wallbox30, ActionType: maxChargingCurrent, ID: {f5bc646c-7531-4b96-b15e-d7ad3e7a8959})
----------
The name of the StateType ({f5bc646c-7531-4b96-b15e-d7ad3e7a8959}) of ThingClass wallbox30
----------
The name of the ParamType (ThingClass: wallbox29, ActionType: maxChargingCurrent, ID: {463e6be4-c771-43fb-bb97-47dd9b04cf64})
----------
The name of the StateType ({463e6be4-c771-43fb-bb97-47dd9b04cf64}) of ThingClass wallbox29
----------
The name of the ParamType (ThingClass: wallbox28, ActionType: maxChargingCurrent, ID: {3f4137f7-5bc8-43b2-8823-5c5e04cc1368})
----------
The name of the StateType ({3f4137f7-5bc8-43b2-8823-5c5e04cc1368}) of ThingClass wallbox28
----------
The name of the ParamType (ThingClass: wallbox27, ActionType: maxChargingCurrent, ID: {ffc67114-0cac-4a37-aaab-6dca7a139cd7})
----------
The name of the StateType ({ffc67114-0cac-4a37-aaab-6dca7a139cd7}) of ThingClass wallbox27
----------
The name of the ParamType (ThingClass: wallbox26, ActionType: maxChargingCurrent, ID: {bacf068d-d0b1-48b0-aaf4-3c10a8131232})
----------
The name of the StateType ({bacf068d-d0b1-48b0-aaf4-3c10a8131232}) of ThingClass wallbox26
----------
The name of the ParamType (ThingClass: wallbox25, ActionType: maxChargingCurrent, ID: {5fcf17d2-f7c4-432a-ad74-0500f951f0d4})
----------
The name of the StateType ({5fcf17d2-f7c4-432a-ad74-0500f951f0d4}) of ThingClass wallbox25
----------
The name of the ParamType (ThingClass: wallbox24, ActionType: maxChargingCurrent, ID: {c07ba73c-26a0-4f8a-a197-e9fec4c6509a})
----------
The name of the StateType ({c07ba73c-26a0-4f8a-a197-e9fec4c6509a}) of ThingClass wallbox24
----------
The name of the ParamType (ThingClass: wallbox23, ActionType: maxChargingCurrent, ID: {729cf075-d1e6-4b80-8c01-399a58ab6212})
----------
The name of the StateType ({729cf075-d1e6-4b80-8c01-399a58ab6212}) of ThingClass wallbox23
----------
The name of the ParamType (ThingClass: wallbox22, ActionType: maxChargingCurrent, ID: {baeae0ea-ff47-489d-bc34-a17de0f18306})
----------
The name of the StateType ({baeae0ea-ff47-489d-bc34-a17de0f18306}) of ThingClass wallbox22
----------
The name of the ParamType (ThingClass: wallbox21, ActionType: maxChargingCurrent, ID: {e1966417-e88e-4f42-8621-48b2d1cdf6b9})
----------
The name of the StateType ({e1966417-e88e-4f42-8621-48b2d1cdf6b9}) of ThingClass wallbox21
----------
The name of the ParamType (ThingClass: wallbox20, ActionType: maxChargingCurrent, ID: {24c8bbb0-3bc9-4265-a908-a140e0f221f5})
----------
The name of the StateType ({24c8bbb0-3bc9-4265-a908-a140e0f221f5}) of ThingClass wallbox20
----------
The name of the ParamType (ThingClass: wallbox19, ActionType: maxChargingCurrent, ID: {31092a20-2c5f-4484-96e5-873278a252f4})
----------
The name of the StateType ({31092a20-2c5f-4484-96e5-873278a252f4}) of ThingClass wallbox19
----------
The name of the ParamType (ThingClass: wallbox18, ActionType: maxChargingCurrent, ID: {23d4db82-de8f-4721-ac3c-b52c76f9d77e})
----------
The name of the StateType ({23d4db82-de8f-4721-ac3c-b52c76f9d77e}) of ThingClass wallbox18
----------
The name of the ParamType (ThingClass: wallbox17, ActionType: maxChargingCurrent, ID: {8363d527-f63b-434f-b847-fa61d728e790})
----------
The name of the StateType ({8363d527-f63b-434f-b847-fa61d728e790}) of ThingClass wallbox17
----------
The name of the ParamType (ThingClass: wallbox16, ActionType: maxChargingCurrent, ID: {942b9d10-42f9-4f4f-b825-dfb981033657})
----------
The name of the StateType ({942b9d10-42f9-4f4f-b825-dfb981033657}) of ThingClass wallbox16
----------
The name of the ParamType (ThingClass: wallbox15, ActionType: maxChargingCurrent, ID: {7fd09396-1b1b-4b49-a1e8-6b350d878d0d})
----------
The name of the StateType ({7fd09396-1b1b-4b49-a1e8-6b350d878d0d}) of ThingClass wallbox15
----------
The name of the ParamType (ThingClass: wallbox14, ActionType: maxChargingCurrent, ID: {94f2a74d-eefc-4137-8afb-bf51713e8284})
----------
The name of the StateType ({94f2a74d-eefc-4137-8afb-bf51713e8284}) of ThingClass wallbox14
----------
The name of the ParamType (ThingClass: wallbox13, ActionType: maxChargingCurrent, ID: {b0aa8b1d-1215-4913-8da6-6964bfcfc5c5})
----------
The name of the StateType ({b0aa8b1d-1215-4913-8da6-6964bfcfc5c5}) of ThingClass wallbox13
----------
The name of the ParamType (ThingClass: wallbox12, ActionType: maxChargingCurrent, ID: {0dfb8ee3-7270-450d-b68b-328bc319346c})
----------
The name of the StateType ({0dfb8ee3-7270-450d-b68b-328bc319346c}) of ThingClass wallbox12
----------
The name of the ParamType (ThingClass: wallbox11, ActionType: maxChargingCurrent, ID: {d20b2ec5-ce43-4d10-be10-39038a4b0ca9})
----------
The name of the StateType ({d20b2ec5-ce43-4d10-be10-39038a4b0ca9}) of ThingClass wallbox11
----------
The name of the ParamType (ThingClass: wallbox10, ActionType: maxChargingCurrent, ID: {468b38d6-c2a9-41de-9d8e-aff2fb0b14fc})
----------
The name of the StateType ({468b38d6-c2a9-41de-9d8e-aff2fb0b14fc}) of ThingClass wallbox10
----------
The name of the ParamType (ThingClass: wallbox9, ActionType: maxChargingCurrent, ID: {a8c706fa-6751-4fcc-82b9-8b381f3f2db1})
----------
The name of the StateType ({a8c706fa-6751-4fcc-82b9-8b381f3f2db1}) of ThingClass wallbox9
----------
The name of the ParamType (ThingClass: wallbox8, ActionType: maxChargingCurrent, ID: {f6132992-cfc5-406a-a58a-66e21149946d})
----------
The name of the StateType ({f6132992-cfc5-406a-a58a-66e21149946d}) of ThingClass wallbox8
----------
The name of the ParamType (ThingClass: wallbox7, ActionType: maxChargingCurrent, ID: {76bcf400-e2c5-4a83-9161-1092e7d99b65})
----------
The name of the StateType ({76bcf400-e2c5-4a83-9161-1092e7d99b65}) of ThingClass wallbox7
----------
The name of the ParamType (ThingClass: wallbox6, ActionType: maxChargingCurrent, ID: {6122878b-a557-4b58-9b5e-fe4f87979dc5})
----------
The name of the StateType ({6122878b-a557-4b58-9b5e-fe4f87979dc5}) of ThingClass wallbox6
----------
The name of the ParamType (ThingClass: wallbox5, ActionType: maxChargingCurrent, ID: {5f7590fe-87f1-48d8-a19d-0851951f537f})
----------
The name of the StateType ({5f7590fe-87f1-48d8-a19d-0851951f537f}) of ThingClass wallbox5
----------
The name of the ParamType (ThingClass: wallbox4, ActionType: maxChargingCurrent, ID: {006c093e-2a93-4d8d-857f-e0fa799e7dac})
----------
The name of the StateType ({006c093e-2a93-4d8d-857f-e0fa799e7dac}) of ThingClass wallbox4
----------
The name of the ParamType (ThingClass: wallbox3, ActionType: maxChargingCurrent, ID: {c4a73c28-3dd5-4e12-9bd5-113916571488})
----------
The name of the StateType ({c4a73c28-3dd5-4e12-9bd5-113916571488}) of ThingClass wallbox3
----------
The name of the ParamType (ThingClass: wallbox2, ActionType: maxChargingCurrent, ID: {d0a235d9-dc7c-4856-9103-376262ac840e})
----------
The name of the StateType ({d0a235d9-dc7c-4856-9103-376262ac840e}) of ThingClass wallbox2
----------
The name of the ParamType (ThingClass: wallbox1, ActionType: maxChargingCurrent, ID: {b703c927-3e29-4655-89b4-bf9fb5a183bc})
----------
The name of the StateType ({b703c927-3e29-4655-89b4-bf9fb5a183bc}) of ThingClass wallbox1</extracomment>
        <translation>Maximaler Ladestrom</translation>
    </message>
    <message>
        <source>Plugged in</source>
        <extracomment>The name of the StateType ({b785aa79-17de-43bb-a211-046bf3b6b2c3}) of ThingClass wallbox32
----------
The name of the StateType ({8cf26f33-90c5-4314-a425-f2beaae045af}) of ThingClass wallbox31
----------
The name of the StateType ({e9c760ff-4507-423a-bda1-77bcccd4884a}) of ThingClass wallbox30
----------
The name of the StateType ({357cad56-4e1c-4536-8912-cb86407f0235}) of ThingClass wallbox29
----------
The name of the StateType ({4ebabfd4-0328-46c7-8eec-ccdc1901b2b3}) of ThingClass wallbox28
----------
The name of the StateType ({7fa0e2d0-8599-4c6f-b08d-a1469b0b7cef}) of ThingClass wallbox27
----------
The name of the StateType ({f61f9b80-2d61-4ef5-8276-ad2d3535c29d}) of ThingClass wallbox26
----------
The name of the StateType ({b8995c6b-4fea-4419-886e-5de0910ca4a4}) of ThingClass wallbox25
----------
The name of the StateType ({73f4fe07-0af2-48ee-b51f-32b9c95cfaee}) of ThingClass wallbox24
----------
The name of the StateType ({5aeea4ff-1fed-49b4-a97a-e11723703aed}) of ThingClass wallbox23
----------
The name of the StateType ({375fe475-78bb-47d6-81be-56c7185f1542}) of ThingClass wallbox22
----------
The name of the StateType ({3c6ddf31-7e5b-47de-8d1b-377d5d49da39}) of ThingClass wallbox21
----------
The name of the StateType ({c3f516d0-ed78-422a-8d12-747b0dc20558}) of ThingClass wallbox20
----------
The name of the StateType ({82355542-2e8b-4933-adc4-7eda43c24e8f}) of ThingClass wallbox19
----------
The name of the StateType ({a2b2e397-a954-425e-b995-7a232c6eab4c}) of ThingClass wallbox18
----------
The name of the StateType ({afed6235-6604-44fb-b179-b3a532cc3654}) of ThingClass wallbox17
----------
The name of the StateType ({23f4c651-5efd-4eb7-bc83-ebebb0d2df06}) of ThingClass wallbox16
----------
The name of the StateType ({738af581-fd13-426a-91bf-eb5a6b4a8e39}) of ThingClass wallbox15
----------
The name of the StateType ({7bea89b8-3322-4af5-b1c4-e30e4ea4b042}) of ThingClass wallbox14
----------
The name of the StateType ({a970cc8c-3fe5-4954-ac17-03f49dd90a5f}) of ThingClass wallbox13
----------
The name of the StateType ({618d27b7-0a2e-4d47-8680-4f2a65a9a007}) of ThingClass wallbox12
----------
The name of the StateType ({b41fc24d-79f0-4f42-92ca-c1900c6fa45b}) of ThingClass wallbox11
----------
The name of the StateType ({21a9e172-cc5a-4b1d-98d4-f2ddaca0a730}) of ThingClass wallbox10
----------
The name of the StateType ({fa840089-113c-432b-bce6-e3509518170b}) of ThingClass wallbox9
----------
The name of the StateType ({a68a9601-bdf2-4d14-afc9-34e8470931a8}) of ThingClass wallbox8
----------
The name of the StateType ({3ea5d794-7678-4f62-b59f-54b246fa0862}) of ThingClass wallbox7
----------
The name of the StateType ({08430635-5d5d-48d3-a700-9c4cbddb3ff5}) of ThingClass wallbox6
----------
The name of the StateType ({6a15edc8-fa0f-48a4-9e8e-a72c2f7a7f8a}) of ThingClass wallbox5
----------
The name of the StateType ({68722dc4-0512-4980-97a8-42bb6ab8c9af}) of ThingClass wallbox4
----------
The name of the StateType ({94d7da92-0943-40c4-a1d0-21959a33cc0c}) of ThingClass wallbox3
----------
The name of the StateType ({c5496858-c87d-48a4-a32d-91ce62310d0e}) of ThingClass wallbox2
----------
The name of the StateType ({a76b299b-4b8b-4348-9ad5-21ff0a4349db}) of ThingClass wallbox1</extracomment>
        <translation>Eingesteckt</translation>
    </message>
    <message>
        <source>Session energy</source>
        <extracomment>The name of the StateType ({60c42200-f2bb-48b7-a90f-db34c52c9fa7}) of ThingClass wallbox32
----------
The name of the StateType ({93b197d3-f431-4cb4-90ac-28070273a8ba}) of ThingClass wallbox31
----------
The name of the StateType ({5592f154-8a2d-4653-a5c7-01c6cec70c8d}) of ThingClass wallbox30
----------
The name of the StateType ({858320f4-fd2a-4668-b755-8591873d5061}) of ThingClass wallbox29
----------
The name of the StateType ({bb13892c-cfff-491f-bdac-5185bbdb76d8}) of ThingClass wallbox28
----------
The name of the StateType ({425b75c4-4543-4632-a073-ca3570aa255f}) of ThingClass wallbox27
----------
The name of the StateType ({732cc5e2-95d9-4bb7-b167-7af2f76203f5}) of ThingClass wallbox26
----------
The name of the StateType ({94ed6c17-36de-44f5-b849-5ece2badee6a}) of ThingClass wallbox25
----------
The name of the StateType ({29c4fce0-cd73-4f62-9cff-db1f0611cf7a}) of ThingClass wallbox24
----------
The name of the StateType ({d6e2c5bd-408d-4c0d-9800-76ee477e9316}) of ThingClass wallbox23
----------
The name of the StateType ({ace07695-f5f2-415a-af0c-47f3b54a8280}) of ThingClass wallbox22
----------
The name of the StateType ({178e0d17-6d0a-4217-8b18-1801aa26ce78}) of ThingClass wallbox21
----------
The name of the StateType ({30e5e0b9-9f57-43fd-8f71-b6f79347fb92}) of ThingClass wallbox20
----------
The name of the StateType ({451e4a3f-92b6-462e-8100-e8716c26ff92}) of ThingClass wallbox19
----------
The name of the StateType ({3a9e2a43-201b-41c5-87db-d762e6045d8a}) of ThingClass wallbox18
----------
The name of the StateType ({993c0539-9bae-48e4-b93f-7526d495937d}) of ThingClass wallbox17
----------
The name of the StateType ({d073c822-3b3e-46b8-9728-c8e6ee608973}) of ThingClass wallbox16
----------
The name of the StateType ({b4a26f0b-53ca-474e-be8f-a969e9f2322e}) of ThingClass wallbox15
----------
The name of the StateType ({183ace6d-2950-4ef3-8ef1-bfd60371e070}) of ThingClass wallbox14
----------
The name of the StateType ({0851a49d-c274-4312-9232-6aba2e4fa21c}) of ThingClass wallbox13
----------
The name of the StateType ({563962e0-12a3-4d7f-bad3-438f313de668}) of ThingClass wallbox12
----------
The name of the StateType ({ae806fb5-7651-4f78-ae6d-248a9815c601}) of ThingClass wallbox11
----------
The name of the StateType ({b090d24b-6136-412f-a312-6ac6685f26fe}) of ThingClass wallbox10
----------
The name of the StateType ({4179ae80-a0a8-4bdc-a584-367c3b9c2db0}) of ThingClass wallbox9
----------
The name of the StateType ({fefbcc40-6036-4f40-aefe-45cc18e253f1}) of ThingClass wallbox8
----------
The name of the StateType ({5946d938-181d-47e1-8b55-d5e1d0fc2b79}) of ThingClass wallbox7
----------
The name of the StateType ({6324901f-63b9-4c77-afdd-1b32a0a7e82a}) of ThingClass wallbox6
----------
The name of the StateType ({9c3df674-f7a4-4ad6-b02f-00d628d75590}) of ThingClass wallbox5
----------
The name of the StateType ({0c074ed3-8797-41e6-98d5-d27cdbba8498}) of ThingClass wallbox4
----------
The name of the StateType ({5c9cac01-1b87-47c8-8fda-f9ec8b1582a4}) of ThingClass wallbox3
----------
The name of the StateType ({3dad257d-64b5-4d34-a8f6-17385d16d357}) of ThingClass wallbox2
----------
The name of the StateType ({2152469b-8ef7-45f9-9089-29c952cb0188}) of ThingClass wallbox1</extracomment>
        <translation>Energie des Ladevorgangs</translation>
    </message>
    <message>
        <source>Set charging enabled</source>
        <extracomment>The name of the ActionType ({87f6ce0f-67d3-41a0-87c1-2bf8531aca37}) of ThingClass wallbox32
----------
The name of the ActionType ({6e73a355-653b-4998-bd51-b174286e618f}) of ThingClass wallbox31
----------
The name of the ActionType ({cf7ba93e-6645-454d-9b6c-1496a599cd9b}) of ThingClass wallbox30
----------
The name of the ActionType ({86049c76-b1db-4263-a626-f105a19dcc06}) of ThingClass wallbox29
----------
The name of the ActionType ({db3b131e-6f75-482f-bc0e-b7fc4d8ae90e}) of ThingClass wallbox28
----------
The name of the ActionType ({284fce52-1b9d-4a09-b863-4e3895b29316}) of ThingClass wallbox27
----------
The name of the ActionType ({4d7535ee-78f2-4053-9a68-bf47ec490d1a}) of ThingClass wallbox26
----------
The name of the ActionType ({dc626179-6c3d-4047-a3c3-95774da3174a}) of ThingClass wallbox25
----------
The name of the ActionType ({b4ef3640-a304-4062-93f3-bed0a0ef8472}) of ThingClass wallbox24
----------
The name of the ActionType ({e059f8f1-ce28-4d7f-8c9a-be632caa2574}) of ThingClass wallbox23
----------
The name of the ActionType ({c7c5739c-a117-4814-a9e5-29d076ea9c34}) of ThingClass wallbox22
----------
The name of the ActionType ({cfbc1dc4-e13e-4f83-892b-05c5d6699152}) of ThingClass wallbox21
----------
The name of the ActionType ({58905fb6-7497-4f5b-8c4b-fe0bf7508803}) of ThingClass wallbox20
----------
The name of the ActionType ({89fed9e8-818a-421c-9c4b-e74f4c5706bc}) of ThingClass wallbox19
----------
The name of the ActionType ({ce9214f9-c943-4693-ab6a-04816405f7fa}) of ThingClass wallbox18
----------
The name of the ActionType ({26a2e231-abcd-4439-a939-3ff4fd129b8d}) of ThingClass wallbox17
----------
The name of the ActionType ({68b5ba75-5410-4540-9c48-247751585649}) of ThingClass wallbox16
----------
The name of the ActionType ({f102a501-73d2-49ad-b167-96b63f39b6a0}) of ThingClass wallbox15
----------
The name of the ActionType ({f9e05d9d-c7dc-44c8-a358-9dd73b1c6972}) of ThingClass wallbox14
----------
The name of the ActionType ({3928a018-5223-48c7-9198-2dbcae15b573}) of ThingClass wallbox13
----------
The name of the ActionType ({687d1209-674c-4020-9611-a9aae1524473}) of ThingClass wallbox12
----------
The name of the ActionType ({520942cd-52e3-4c41-afda-37cdbaa8b9f9}) of ThingClass wallbox11
----------
The name of the ActionType ({b4b845a7-96ec-4731-a02f-f9556cfa9e28}) of ThingClass wallbox10
----------
The name of the ActionType ({fdc6a1fd-3bf3-445b-9db8-43f53dc9e46d}) of ThingClass wallbox9
----------
The name of the ActionType ({5302c774-36db-4cf8-bf7a-167e83d8f3b1}) of ThingClass wallbox8
----------
The name of the ActionType ({cab0ad5a-4966-4e4e-b578-b0a10d73a255}) of ThingClass wallbox7
----------
The name of the ActionType ({dfaf8e2a-41f1-466f-81ad-726a2044cc52}) of ThingClass wallbox6
----------
The name of the ActionType ({19eefd54-df00-480d-aab4-547a32fed4fd}) of ThingClass wallbox5
----------
The name of the ActionType ({471b21ae-a178-4311-981d-da1230399a7a}) of ThingClass wallbox4
----------
The name of the ActionType ({f7de0074-fafe-4cc9-ab14-71a448695694}) of ThingClass wallbox3
----------
The name of the ActionType ({324af218-acce-422c-9af6-9c926508c164}) of ThingClass wallbox2
----------
The name of the ActionType ({21fa3889-dde4-48fe-b347-13d39cf96642}) of ThingClass wallbox1</extracomment>
        <translation>Laden ein-/ausschalten</translation>
    </message>
    <message>
        <source>Set maximum charging current</source>
        <extracomment>The name of the ActionType ({61bf155b-ea2c-4777-80c1-cfd63bb44e34}) of ThingClass wallbox32
----------
The name of the ActionType ({5bac621b-dfd2-435f-96af-a3a7d9d774d2}) of ThingClass wallbox31
----------
The name of the ActionType ({f5bc646c-7531-4b96-b15e-d7ad3e7a8959}) of ThingClass wallbox30
----------
The name of the ActionType ({463e6be4-c771-43fb-bb97-47dd9b04cf64}) of ThingClass wallbox29
----------
The name of the ActionType ({3f4137f7-5bc8-43b2-8823-5c5e04cc1368}) of ThingClass wallbox28
----------
The name of the ActionType ({ffc67114-0cac-4a37-aaab-6dca7a139cd7}) of ThingClass wallbox27
----------
The name of the ActionType ({bacf068d-d0b1-48b0-aaf4-3c10a8131232}) of ThingClass wallbox26
----------
The name of the ActionType ({5fcf17d2-f7c4-432a-ad74-0500f951f0d4}) of ThingClass wallbox25
----------
The name of the ActionType ({c07ba73c-26a0-4f8a-a197-e9fec4c6509a}) of ThingClass wallbox24
----------
The name of the ActionType ({729cf075-d1e6-4b80-8c01-399a58ab6212}) of ThingClass wallbox23
----------
The name of the ActionType ({baeae0ea-ff47-489d-bc34-a17de0f18306}) of ThingClass wallbox22
----------
The name of the ActionType ({e1966417-e88e-4f42-8621-48b2d1cdf6b9}) of ThingClass wallbox21
----------
The name of the ActionType ({24c8bbb0-3bc9-4265-a908-a140e0f221f5}) of ThingClass wallbox20
----------
The name of the ActionType ({31092a20-2c5f-4484-96e5-873278a252f4}) of ThingClass wallbox19
----------
The name of the ActionType ({23d4db82-de8f-4721-ac3c-b52c76f9d77e}) of ThingClass wallbox18
----------
The name of the ActionType ({8363d527-f63b-434f-b847-fa61d728e790}) of ThingClass wallbox17
----------
The name of the ActionType ({942b9d10-42f9-4f4f-b825-dfb981033657}) of ThingClass wallbox16
----------
The name of the ActionType ({7fd09396-1b1b-4b49-a1e8-6b350d878d0d}) of ThingClass wallbox15
----------
The name of the ActionType ({94f2a74d-eefc-4137-8afb-bf51713e8284}) of ThingClass wallbox14
----------
The name of the ActionType ({b0aa8b1d-1215-4913-8da6-6964bfcfc5c5}) of ThingClass wallbox13
----------
The name of the ActionType ({0dfb8ee3-7270-450d-b68b-328bc319346c}) of ThingClass wallbox12
----------
The name of the ActionType ({d20b2ec5-ce43-4d10-be10-39038a4b0ca9}) of ThingClass wallbox11
----------
The name of the ActionType ({468b38d6-c2a9-41de-9d8e-aff2fb0b14fc}) of ThingClass wallbox10
----------
The name of the ActionType ({a8c706fa-6751-4fcc-82b9-8b381f3f2db1}) of ThingClass wallbox9
----------
The name of the ActionType ({f6132992-cfc5-406a-a58a-66e21149946d}) of ThingClass wallbox8
----------
The name of the ActionType ({76bcf400-e2c5-4a83-9161-1092e7d99b65}) of ThingClass wallbox7
----------
The name of the ActionType ({6122878b-a557-4b58-9b5e-fe4f87979dc5}) of ThingClass wallbox6
----------
The name of the ActionType ({5f7590fe-87f1-48d8-a19d-0851951f537f}) of ThingClass wallbox5
----------
The name of the ActionType ({006c093e-2a93-4d8d-857f-e0fa799e7dac}) of ThingClass wallbox4
----------
The name of the ActionType ({c4a73c28-3dd5-4e12-9bd5-113916571488}) of ThingClass wallbox3
----------
The name of the ActionType ({d0a235d9-dc7c-4856-9103-376262ac840e}) of ThingClass wallbox2
----------
The name of the ActionType ({b703c927-3e29-4655-89b4-bf9fb5a183bc}) of ThingClass wallbox1</extracomment>
        <translation>Maximalen Ladestrom setzen</translation>
    </message>
    <message>
        <source>State</source>
        <extracomment>The name of the StateType ({ce1d0146-5fcd-4f58-a5a6-a3e2e7cede1f}) of ThingClass wallbox32
----------
The name of the StateType ({0a36a378-cc55-4c3d-8d27-23d7e45a4654}) of ThingClass wallbox31
----------
The name of the StateType ({22c90da5-bee4-4e61-b19e-4cd538996f08}) of ThingClass wallbox30
----------
The name of the StateType ({4d29e39e-087c-4f4d-830a-6cee9208d68c}) of ThingClass wallbox29
----------
The name of the StateType ({94e41473-0e3d-437b-80da-d02a2c71a03f}) of ThingClass wallbox28
----------
The name of the StateType ({b43afd34-6089-4815-8caa-cfa0fe1085e1}) of ThingClass wallbox27
----------
The name of the StateType ({40f1a336-bf82-4ce8-81db-069a15cfb0cb}) of ThingClass wallbox26
----------
The name of the StateType ({e2cda683-2f1e-4d8e-850d-364e8f21bc27}) of ThingClass wallbox25
----------
The name of the StateType ({e27ecee1-d9d4-4af5-aa17-716b63f46d7e}) of ThingClass wallbox24
----------
The name of the StateType ({e60deca6-9d2a-4c90-89e2-55a11aa3546c}) of ThingClass wallbox23
----------
The name of the StateType ({022edc02-5e75-4192-8bf9-d330a29c09f3}) of ThingClass wallbox22
----------
The name of the StateType ({174bebb2-a34b-4e34-a630-8e9c66310e9f}) of ThingClass wallbox21
----------
The name of the StateType ({73ae0b29-4cf2-41e2-9639-be2ea567f2a1}) of ThingClass wallbox20
----------
The name of the StateType ({5f9690e7-b54f-4a75-b8b3-676445d4cda3}) of ThingClass wallbox19
----------
The name of the StateType ({5d720b14-12ee-4704-acb1-5b1d0517f4d5}) of ThingClass wallbox18
----------
The name of the StateType ({d0519e09-1426-4436-9391-f3edfc102727}) of ThingClass wallbox17
----------
The name of the StateType ({dc0fc8c9-4158-4453-853d-f58d63b80e80}) of ThingClass wallbox16
----------
The name of the StateType ({36ef57ce-2928-47c9-adeb-198d9a952c37}) of ThingClass wallbox15
----------
The name of the StateType ({1f3f3774-0a39-4f73-98a9-265af87d7d62}) of ThingClass wallbox14
----------
The name of the StateType ({8d3aa260-1dee-42ec-906c-197c4cf654b4}) of ThingClass wallbox13
----------
The name of the StateType ({d915254a-2627-4b1c-80de-b1c8c119fbc6}) of ThingClass wallbox12
----------
The name of the StateType ({04b3ea37-c8b4-4f5a-9b4b-29c5427d1c7c}) of ThingClass wallbox11
----------
The name of the StateType ({a1386d77-84b0-4902-86c7-cc1d04bf107c}) of ThingClass wallbox10
----------
The name of the StateType ({695ef31b-7fa9-4bee-a591-30062ed2a210}) of ThingClass wallbox9
----------
The name of the StateType ({d643f136-75ac-40f7-a3d7-4a929a4ca769}) of ThingClass wallbox8
----------
The name of the StateType ({01543fbb-9b83-41ac-8d06-ee53a13f8bef}) of ThingClass wallbox7
----------
The name of the StateType ({ed70ae19-6206-4d01-a3d5-d32e61ba218e}) of ThingClass wallbox6
----------
The name of the StateType ({80627d4d-b3f8-4364-bb00-665e4eafc6e9}) of ThingClass wallbox5
----------
The name of the StateType ({6ca476be-fb55-42ad-932d-d3015e9c7ef0}) of ThingClass wallbox4
----------
The name of the StateType ({511d5d7a-1177-455e-95d7-4468b2c2d12c}) of ThingClass wallbox3
----------
The name of the StateType ({922902e7-69a4-4b4e-b596-dff6d01cebc3}) of ThingClass wallbox2
----------
The name of the StateType ({a17d12a8-9cf8-42ac-89e2-de0afeb7a1ac}) of ThingClass wallbox1</extracomment>
        <translation>Status</translation>
    </message>
    <message>
        <source>Timestamp</source>
        <extracomment>The name of the StateType ({745dc072-edca-48ad-adb2-c645c4db374c}) of ThingClass wallbox32
----------
The name of the StateType ({0e52c8b6-1605-41d8-b3e8-321d71199e6f}) of ThingClass wallbox31
----------
The name of the StateType ({c7d45010-4bd3-4edd-b3bf-4b8dc3b851c8}) of ThingClass wallbox30
----------
The name of the StateType ({8aa3290a-7e65-4458-bdb8-40b55b33d52a}) of ThingClass wallbox29
----------
The name of the StateType ({c506feb4-e597-4fcb-bb8a-df521e13ea0f}) of ThingClass wallbox28
----------
The name of the StateType ({b3012fdb-8990-4619-b02d-3eda9d97d1fb}) of ThingClass wallbox27
----------
The name of the StateType ({93854a12-95ef-465b-948f-e8a68acbba2b}) of ThingClass wallbox26
----------
The name of the StateType ({369bac09-6cce-42b8-893a-a4fdfca51ccc}) of ThingClass wallbox25
----------
The name of the StateType ({20ca4c6a-337c-4990-83f0-aac4f7249a15}) of ThingClass wallbox24
----------
The name of the StateType ({675f3181-273e-471b-916a-5ec04473a320}) of ThingClass wallbox23
----------
The name of the StateType ({dc6d939b-8feb-4df5-996a-6e50c6ca5723}) of ThingClass wallbox22
----------
The name of the StateType ({cef5c23a-97dd-40d8-926f-a7bc41fbf3d6}) of ThingClass wallbox21
----------
The name of the StateType ({e065e2a4-2d40-4071-b878-f9014a77b756}) of ThingClass wallbox20
----------
The name of the StateType ({43a7d25c-b63b-4973-8961-adbb2db8072c}) of ThingClass wallbox19
----------
The name of the StateType ({8674718f-8e95-455b-b41f-d484c32f6cc4}) of ThingClass wallbox18
----------
The name of the StateType ({ced0c504-6845-4909-bb5d-723c9dbf6472}) of ThingClass wallbox17
----------
The name of the StateType ({5cb81d6b-c183-4099-a3fa-97688c186837}) of ThingClass wallbox16
----------
The name of the StateType ({80a1c98a-d122-4206-89fe-24d6b0f60c14}) of ThingClass wallbox15
----------
The name of the StateType ({67089c3d-1b91-49dc-8268-27787a017a1d}) of ThingClass wallbox14
----------
The name of the StateType ({715c3334-3592-4c05-be12-3af52c2c819c}) of ThingClass wallbox13
----------
The name of the StateType ({c0bb8f8e-6e15-4333-806d-24adc25f33a1}) of ThingClass wallbox12
----------
The name of the StateType ({3dacc60f-498d-40e5-b802-9191cc68f48e}) of ThingClass wallbox11
----------
The name of the StateType ({e3aa18cb-0183-432e-a356-a2fbed144b7b}) of ThingClass wallbox10
----------
The name of the StateType ({4302ab41-6fa1-49a5-ae09-3d45e31a10ae}) of ThingClass wallbox9
----------
The name of the StateType ({2935ca61-182d-463b-92aa-fc4f0784104d}) of ThingClass wallbox8
----------
The name of the StateType ({5ed9a15f-5239-4e92-b4e2-ca2770d3eb6d}) of ThingClass wallbox7
----------
The name of the StateType ({d1d3df56-aee8-4071-974f-296921c1b7db}) of ThingClass wallbox6
----------
The name of the StateType ({023697ef-42c4-4221-aa20-b694031dbdfc}) of ThingClass wallbox5
----------
The name of the StateType ({5b5ecb3d-638d-490d-99f3-55359a521e53}) of ThingClass wallbox4
----------
The name of the StateType ({ed33e145-a9ce-424b-902e-372bd96cd6a0}) of ThingClass wallbox3
----------
The name of the StateType ({a4bbcfa4-21f8-4944-828f-c9ad117ed399}) of ThingClass wallbox2
----------
The name of the StateType ({5f6d05ea-d953-4d3e-84ad-7571298a244e}) of ThingClass wallbox1</extracomment>
        <translation>Zeitstempel</translation>
    </message>
    <message>
        <source>Total consumed energy</source>
        <extracomment>The name of the StateType ({a47c5bec-d32f-41af-9aec-55200de5584c}) of ThingClass wallbox32
----------
The name of the StateType ({92be4517-2144-4f89-80f7-b7e669f2919a}) of ThingClass wallbox31
----------
The name of the StateType ({238e5c83-47a6-4d2c-aa75-c8184c87d9da}) of ThingClass wallbox30
----------
The name of the StateType ({faac35d2-a42d-45f3-99e7-51eeeb9212bf}) of ThingClass wallbox29
----------
The name of the StateType ({f8391284-be16-4eaf-953d-1e2aa27fbcfa}) of ThingClass wallbox28
----------
The name of the StateType ({5741890b-0514-40e5-b27c-22b369ae6cd3}) of ThingClass wallbox27
----------
The name of the StateType ({bd80af70-97cc-4245-a232-43b5ed452399}) of ThingClass wallbox26
----------
The name of the StateType ({89f08c25-4225-4a69-b562-b9911dc9d4db}) of ThingClass wallbox25
----------
The name of the StateType ({39a26742-bca0-445f-a0d9-4967d51f7719}) of ThingClass wallbox24
----------
The name of the StateType ({9df88d95-c0e8-4413-b7da-f5d8f695a531}) of ThingClass wallbox23
----------
The name of the StateType ({4dce4b62-71e7-4b2e-b9e1-be751041d861}) of ThingClass wallbox22
----------
The name of the StateType ({87948e7f-d249-45ab-9799-b981756eca66}) of ThingClass wallbox21
----------
The name of the StateType ({92fa9c5c-d2e3-4309-8e85-8704ced1faad}) of ThingClass wallbox20
----------
The name of the StateType ({e856aacf-2dcd-405c-8206-a470fba21294}) of ThingClass wallbox19
----------
The name of the StateType ({dfea3925-6b46-422a-ac8c-1a84714fd730}) of ThingClass wallbox18
----------
The name of the StateType ({81ba008f-8fd3-45bb-b433-c347064ac5aa}) of ThingClass wallbox17
----------
The name of the StateType ({79851fb2-542f-4b16-a149-012749ae8472}) of ThingClass wallbox16
----------
The name of the StateType ({9076201b-6c85-4a65-98ea-7758fd2b7ae3}) of ThingClass wallbox15
----------
The name of the StateType ({ddc82515-a925-449b-8d5b-99d2d5210c1c}) of ThingClass wallbox14
----------
The name of the StateType ({8350c494-0bef-4c99-aac9-86f06518e751}) of ThingClass wallbox13
----------
The name of the StateType ({4dffc7d5-1225-4127-9b6a-7da38b6a4990}) of ThingClass wallbox12
----------
The name of the StateType ({5159d4ae-0b4e-4fae-930d-4d154107b5e0}) of ThingClass wallbox11
----------
The name of the StateType ({04809e3f-cab1-4da1-ad8b-0cf12f207649}) of ThingClass wallbox10
----------
The name of the StateType ({6c86065a-3b52-4f43-96b7-5c608b2feb74}) of ThingClass wallbox9
----------
The name of the StateType ({a3778738-364c-4fec-98e0-5bc9ee90dcc3}) of ThingClass wallbox8
----------
The name of the StateType ({1e2d1dc0-3b44-43a2-ba6e-49353b1dd454}) of ThingClass wallbox7
----------
The name of the StateType ({06d567e4-0ede-4879-b478-c26a3dd08114}) of ThingClass wallbox6
----------
The name of the StateType ({5ae11ef2-b4af-460a-bf63-3dd750e56370}) of ThingClass wallbox5
----------
The name of the StateType ({dd147239-39fb-4569-b9c7-561798f622fc}) of ThingClass wallbox4
----------
The name of the StateType ({6ceccd81-ca61-4f61-a273-64bb82b03235}) of ThingClass wallbox3
----------
The name of the StateType ({e6aa77d7-f064-4b0d-bdb7-28bb620bfe8d}) of ThingClass wallbox2
----------
The name of the StateType ({a01e51f5-6782-4aff-9b6b-f0889b97e763}) of ThingClass wallbox1</extracomment>
        <translation>Insgesamt verbrauchte Energie</translation>
    </message>
    <message>
        <source>UBRA</source>
        <extracomment>The name of the plugin ubra ({79a85772-caf0-4ff7-a729-782d6cf9c905})</extracomment>
        <translation>UBRA</translation>
    </message>
    <message>
        <source>UBRA Group</source>
        <extracomment>The name of the ParamType (ThingClass: ubra, Type: discovery, ID: {063cc9a1-6dcc-4dd0-85e6-4c174854c1b8})</extracomment>
        <translation>UBRA-Gruppe</translation>
    </message>
    <message>
        <source>UBRA Secret</source>
        <extracomment>The name of the ParamType (ThingClass: ubra, Type: discovery, ID: {06acf32a-7f5e-4eb3-bfb9-321523699bd1})</extracomment>
        <translation>Geheimer UBRA-Schlüssel</translation>
    </message>
    <message>
        <source>Wallbox 1</source>
        <extracomment>The name of the ThingClass ({992d1f52-4ed3-43ba-b4a1-c1d7422327ce})</extracomment>
        <translation>Wallbox 1</translation>
    </message>
    <message>
        <source>Wallbox 10</source>
        <extracomment>The name of the ThingClass ({72a3731f-2c6b-43a9-9d3c-147b71b7c2c3})</extracomment>
        <translation>Wallbox 10</translation>
    </message>
    <message>
        <source>Wallbox 11</source>
        <extracomment>The name of the ThingClass ({f282efb7-2591-4c09-8700-34fafcd5baf2})</extracomment>
        <translation>Wallbox 11</translation>
    </message>
    <message>
        <source>Wallbox 12</source>
        <extracomment>The name of the ThingClass ({1889f50d-7bf8-4484-b7f2-042d2e1c7c62})</extracomment>
        <translation>Wallbox 12</translation>
    </message>
    <message>
        <source>Wallbox 13</source>
        <extracomment>The name of the ThingClass ({b4c0420a-9521-4913-b6e6-5c633ae97f6b})</extracomment>
        <translation>Wallbox 13</translation>
    </message>
    <message>
        <source>Wallbox 14</source>
        <extracomment>The name of the ThingClass ({2d91cfa9-24a4-46f6-a15c-9e520cac989f})</extracomment>
        <translation>Wallbox 14</translation>
    </message>
    <message>
        <source>Wallbox 15</source>
        <extracomment>The name of the ThingClass ({7b5b7243-aabe-4a45-89c2-2d474f257b4d})</extracomment>
        <translation>Wallbox 15</translation>
    </message>
    <message>
        <source>Wallbox 16</source>
        <extracomment>The name of the ThingClass ({ca2f4aba-678e-491d-98bc-fcc5f366fad6})</extracomment>
        <translation>Wallbox 16</translation>
    </message>
    <message>
        <source>Wallbox 17</source>
        <extracomment>The name of the ThingClass ({55d0ba64-9225-47d1-aba0-4397d4b626c4})</extracomment>
        <translation>Wallbox 17</translation>
    </message>
    <message>
        <source>Wallbox 18</source>
        <extracomment>The name of the ThingClass ({f71af31b-4eb2-4c1a-90d8-e8c8bb3411a8})</extracomment>
        <translation>Wallbox 18</translation>
    </message>
    <message>
        <source>Wallbox 19</source>
        <extracomment>The name of the ThingClass ({ed5e70e9-201c-4ff7-8e82-28dcad68f8e0})</extracomment>
        <translation>Wallbox 19</translation>
    </message>
    <message>
        <source>Wallbox 2</source>
        <extracomment>The name of the ThingClass ({3e804a1e-f812-415c-9d86-5f9392cf8978})</extracomment>
        <translation>Wallbox 2</translation>
    </message>
    <message>
        <source>Wallbox 20</source>
        <extracomment>The name of the ThingClass ({29a95114-9eb5-4281-b718-85a4f4c963d5})</extracomment>
        <translation>Wallbox 20</translation>
    </message>
    <message>
        <source>Wallbox 21</source>
        <extracomment>The name of the ThingClass ({ac6c2c8c-fb02-4cae-85ae-80a695268ef9})</extracomment>
        <translation>Wallbox 21</translation>
    </message>
    <message>
        <source>Wallbox 22</source>
        <extracomment>The name of the ThingClass ({c2087d61-f513-4b6a-9a3e-4b38d1478353})</extracomment>
        <translation>Wallbox 22</translation>
    </message>
    <message>
        <source>Wallbox 23</source>
        <extracomment>The name of the ThingClass ({8c1d003c-6c38-41ab-915b-bfe30b75e410})</extracomment>
        <translation>Wallbox 23</translation>
    </message>
    <message>
        <source>Wallbox 24</source>
        <extracomment>The name of the ThingClass ({a5dc35f6-2d90-461a-90d2-872713c9e5c9})</extracomment>
        <translation>Wallbox 24</translation>
    </message>
    <message>
        <source>Wallbox 25</source>
        <extracomment>The name of the ThingClass ({ebd4eef3-af10-4676-9c5a-6d34ca726c9d})</extracomment>
        <translation>Wallbox 25</translation>
    </message>
    <message>
        <source>Wallbox 26</source>
        <extracomment>The name of the ThingClass ({1c7dec99-5d55-4a1f-ab5f-1aee85b612a6})</extracomment>
        <translation>Wallbox 26</translation>
    </message>
    <message>
        <source>Wallbox 27</source>
        <extracomment>The name of the ThingClass ({20a8f6b8-9558-4125-bb2c-28ce7a96092b})</extracomment>
        <translation>Wallbox 27</translation>
    </message>
    <message>
        <source>Wallbox 28</source>
        <extracomment>The name of the ThingClass ({4155f001-1a12-49dd-9e08-4fb43ebb013a})</extracomment>
        <translation>Wallbox 28</translation>
    </message>
    <message>
        <source>Wallbox 29</source>
        <extracomment>The name of the ThingClass ({c8845549-e126-4e83-83e7-b02e5293b935})</extracomment>
        <translation>Wallbox 29</translation>
    </message>
    <message>
        <source>Wallbox 3</source>
        <extracomment>The name of the ThingClass ({0b7e8c33-2254-43d2-966c-25ecdfba219b})</extracomment>
        <translation>Wallbox 3</translation>
    </message>
    <message>
        <source>Wallbox 30</source>
        <extracomment>The name of the ThingClass ({d02388b3-d10f-4f58-8178-7f9b4e76acfa})</extracomment>
        <translation>Wallbox 30</translation>
    </message>
    <message>
        <source>Wallbox 31</source>
        <extracomment>The name of the ThingClass ({e8005d2d-2faa-48ad-9bfb-08d36cd73b45})</extracomment>
        <translation>Wallbox 31</translation>
    </message>
    <message>
        <source>Wallbox 32</source>
        <extracomment>The name of the ThingClass ({8ef7e4ad-fb11-4b74-81e3-6579719aaabb})</extracomment>
        <translation>Wallbox 32</translation>
    </message>
    <message>
        <source>Wallbox 4</source>
        <extracomment>The name of the ThingClass ({e009bdd9-2b94-4ad8-8ed8-d89e6f826113})</extracomment>
        <translation>Wallbox 4</translation>
    </message>
    <message>
        <source>Wallbox 5</source>
        <extracomment>The name of the ThingClass ({7118a34d-9c1b-415d-88e3-aa6061deb490})</extracomment>
        <translation>Wallbox 5</translation>
    </message>
    <message>
        <source>Wallbox 6</source>
        <extracomment>The name of the ThingClass ({05150231-b9c4-43bd-9bd8-0c0865b174a6})</extracomment>
        <translation>Wallbox 6</translation>
    </message>
    <message>
        <source>Wallbox 7</source>
        <extracomment>The name of the ThingClass ({637d3514-a7f7-4ed4-9477-d0c041156736})</extracomment>
        <translation>Wallbox 7</translation>
    </message>
    <message>
        <source>Wallbox 8</source>
        <extracomment>The name of the ThingClass ({8fe7f389-be1d-459d-97af-841c900cf9d7})</extracomment>
        <translation>Wallbox 8</translation>
    </message>
    <message>
        <source>Wallbox 9</source>
        <extracomment>The name of the ThingClass ({f454026e-461d-4dbb-8232-a937254163a7})</extracomment>
        <translation>Wallbox 9</translation>
    </message>
</context>
</TS>
